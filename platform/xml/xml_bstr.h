// Text between pugixml (UTF-8) and automation strings.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/oleauto.h"

namespace qp::xml {

// A new BSTR (owned by the caller) holding UTF-8 text; null when out of memory.
BSTR BstrFromUtf8(std::string_view text);

// The text of a BSTR (null reads as empty).
std::u16string_view BstrView(BSTR text);

}  // namespace qp::xml
