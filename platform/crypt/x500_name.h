// Distinguished names as the platform's text forms.
#pragma once

#include <string>

namespace qp::crypt {

// The X.500 text forms of a name are in x500_name_native.h.
// Case-insensitive substring test (Unicode simple case folding).
bool X500ContainsNoCase(const std::u16string& text, const std::u16string& key);
// UTF-8 to UTF-16 and back (invalid sequences become U+FFFD).
std::u16string Utf8ToU16(const std::string& text);
std::string U16ToUtf8(const std::u16string& text);

}  // namespace qp::crypt
