/*
 * Builds identifiers, base64 text and header lines as strings. FieldLine joins the helpers for
 * header lines: it trims and checks the name, then folds the value, so its result is either one
 * complete field ending in CR LF or an empty string.
 */
#include "message/mime_build.h"

#include <cctype>
#include <cstdlib>

#include "base/base64.h"
#include "base/identifiers.h"
#include "base/string_helpers.h"

namespace qp::message {

std::string MakeUniqueId() {
  std::string id = NewGuidText();
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return id;
}

std::string Base64Lines(const BYTE* bytes, size_t count) {
  if (!bytes || count == 0) return {};
  char* text = nullptr;
  // The encoder allocates the text, which is released with free after the copy. The count is
  // narrowed to int, so it must fit one.
  const int n = Base64Encode(bytes, static_cast<int>(count), &text, true, 76, "\r\n");
  std::string out(text ? text : "", n > 0 ? static_cast<size_t>(n) : 0);
  std::free(text);
  return out;
}

bool IsFieldName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c < 33 || c > 126 || c == ':') return false;
  }
  return true;
}

std::string FoldedFieldValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    out += "\r\n";
    // Without the blank the next line would start a new field: "a\nB: c" becomes "a\r\n B: c",
    // still one value.
    if (i + 1 >= value.size() || (value[i + 1] != ' ' && value[i + 1] != '\t')) out += ' ';
  }
  // A break at the end would leave a line of blanks or end the header.
  const size_t last = out.find_last_not_of(" \t\r\n");
  out.erase(last == std::string::npos ? 0 : last + 1);
  return out;
}

std::string FieldLine(std::string name, const std::string& value) {
  TrimChars(name, " \r\n\t");
  if (!IsFieldName(name)) return {};
  return name + ": " + FoldedFieldValue(value) + "\r\n";
}

}  // namespace qp::message
