/*
 * Both converters cut the text at its first zero, then leave the work to the base layer; UTF-16
 * beyond INT32_MAX units gives an empty string.
 */
#include "message/utf8_text.h"

#include <cstdint>

#include "base/string_convert.h"
#include "base/utf8_convert.h"

namespace qp::message {

std::string CodePageToUtf8(std::string_view text, unsigned codePage) {
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return {};
  return CodePageTextToUtf8(text, codePage);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  text = text.substr(0, text.find(u'\0'));
  if (text.size() > INT32_MAX) return {};
  return Utf16ToUtf8Text(text);
}

}  // namespace qp::message
