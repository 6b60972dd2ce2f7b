// The full path of the loaded module holding this code, as registration
// writes it into InprocServer32 and hands it to the type-library registrar.
#pragma once

#include <string>

namespace qp::frame {

// Empty when the loader cannot tell.
std::u16string ModulePath();

}  // namespace qp::frame
