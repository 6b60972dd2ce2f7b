// A DATE as "yyyy-mm-dd hh:mm:ss" for the example host's summaries.
#pragma once

#include <string>

#include "platform/com/oleauto.h"

namespace fetch {

std::string FormatDate(DATE date);

}  // namespace fetch
