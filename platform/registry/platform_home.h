// The platform home without the side effect of creating it, for readers
// that only look (a missing folder simply holds nothing yet).
#pragma once

#include <string>

namespace qp::platform {

std::string PlatformHomePath();

}  // namespace qp::platform
