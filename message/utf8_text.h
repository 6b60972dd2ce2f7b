// Text in a Windows code page, or UTF-16, to UTF-8 without BSTRs: the core
// converts straight through the code-page layer, with the results of
// base/string_convert (up to the first zero, empty when nothing converts).
#pragma once

#include <string>
#include <string_view>

namespace qp::message {

// Code page 0 (and empty text) uses the calling thread's ANSI code page.
std::string CodePageToUtf8(std::string_view text, unsigned codePage);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace qp::message
