// The system's table of content types by file extension (/etc/mime.types),
// the machine's answer for HKCR\.<ext> "Content Type" when nothing else is
// registered for the extension.
#pragma once

#include <string>
#include <string_view>

namespace qp::registry {

// extension without the dot; false when the table does not list it.
bool SystemContentType(std::u16string_view extension, std::u16string* type);

}  // namespace qp::registry
