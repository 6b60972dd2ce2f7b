// Content lines of iCalendar text as the appointment writer makes them.
#pragma once

#include <string>

namespace qp::outlook {

// Trimmed, CR LF as "\n" and "," as "\,", folded, with its CR LF; empty
// for an empty text.
std::string EscapeICalendarText(std::string text);
// The same without escaping, for lines whose values are already formed.
std::string FoldICalendarLine(std::string text);

}  // namespace qp::outlook
