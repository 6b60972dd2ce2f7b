// The platform home without the side effect of creating it, for readers
// that only look (a missing folder simply holds nothing yet).
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::platform {

COMRT_API std::string PlatformHomePath();

// The value of QP_PLATFORM_HOME, or null. Read on every call (tests move
// the home per process), but without a walk of the environment while the
// entry found last time still stands in its place.
COMRT_API const char* ConfiguredPlatformHome();

}  // namespace qp::platform
