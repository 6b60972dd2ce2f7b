// English texts for the error numbers the component produces, in our own
// words. Each text ends in CR LF.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace qp::sys {

// Empty when the code has no text.
std::string SystemErrorText(DWORD code);

}  // namespace qp::sys
