/*
 * Formats a date as text, with a zero or unconvertible one shown as (none).
 */
#include "examples/fetch_text.h"

#include <cstdio>

namespace fetch {

std::string FormatDate(DATE date) {
  SYSTEMTIME st{};
  if (date == 0 || !VariantTimeToSystemTime(date, &st)) return "(none)";
  // Six values of at most five digits, five separators and the terminator need 36.
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond);
  return text;
}

}  // namespace fetch
