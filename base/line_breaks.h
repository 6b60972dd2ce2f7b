// Text bound for one protocol line must hold no CR, LF or NUL: any of them
// would end the line early and let the rest run as a line of its own.
#pragma once

#include <string_view>

inline bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

inline bool HasLineBreakOrNul(std::u16string_view text) {
  return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}
