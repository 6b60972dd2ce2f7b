#include "outlook/ical_text.h"

#include "base/string_helpers.h"

namespace qp::outlook {
namespace {

// A byte of 0x80 or above counts two columns; a line breaks before the
// byte that brings the count to 76 (75 when a multi-byte character follows).
std::string Fold(const std::string& text) {
  std::string out;
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    count += c >= 0x80 ? 2 : 1;
    const bool wideNext = i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80;
    if (count >= 76 || (count >= 75 && wideNext)) {
      out += "\r\n ";
      count = 0;
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string Finish(std::string text) {
  TrimChars(text, " \t\r\n");
  return text + "\r\n";
}

}  // namespace

std::string FoldICalendarLine(std::string text) {
  TrimChars(text, " \t\r\n");
  return text.empty() ? std::string() : Finish(Fold(text));
}

std::string EscapeICalendarText(std::string text) {
  TrimChars(text, " \t\r\n");
  if (text.empty()) return {};
  ReplaceString(text, "\r\n", "\\n", true);
  ReplaceString(text, ",", "\\,", true);
  return Finish(Fold(text));
}

}  // namespace qp::outlook
