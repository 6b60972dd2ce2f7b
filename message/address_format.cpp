/*
 * FormatMailAddress settles on a charset label, derives one code page from it and converts both
 * texts with that page, so the encoded word's label and its bytes come from the same choice.
 */
#include "message/address_format.h"

#include <strings.h>

#include <cstring>

#include "base/charsets.h"
#include "base/format_string.h"
#include "base/header_words.h"
#include "base/string_convert.h"
#include "base/string_helpers.h"

namespace qp::message {

namespace {

bool IsCharsetTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminator, so NUL has to be excluded separately.
  return c != '\0' && std::strchr("!#$%&'+-^_`{}~", c) != nullptr;
}

bool IsControlChar(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string TrimMailAddress(std::string address) {
  TrimChars(address, " \t\r\n<>");
  if (address.size() >= 2 && address.front() == '\'' && address.back() == '\'') {
    TrimChars(address, " \t'");
  }
  return address;
}

std::string HeaderCharsetLabel(const std::string& charset) {
  if (charset.empty()) return "utf-8";
  for (char c : charset) {
    if (!IsCharsetTokenChar(c)) return "utf-8";
  }
  return charset;
}

std::u16string WithoutControlChars(const char16_t* text) {
  std::u16string out;
  for (const char16_t* p = text; p && *p; ++p) {
    if (!IsControlChar(*p)) out += *p;
  }
  return out;
}

std::string FormatMailAddress(const char16_t* name, const char16_t* address, const char16_t* charset) {
  const std::string label = HeaderCharsetLabel(BstrToString(charset, 0));
  // An unknown label gives 0, the system's ANSI code page.
  const UINT codePage = CharsetToCodePage(label.c_str());
  const std::string addr = BstrToString(WithoutControlChars(address).c_str(), codePage);
  const std::string display = BstrToString(WithoutControlChars(name).c_str(), codePage);
  if (display.empty() || strcasecmp(display.c_str(), addr.c_str()) == 0) return addr;
  const std::string word = EncodeHeaderWord(display.c_str(), label.c_str());
  return FormatString("\"%s\" <%s>", word.c_str(), addr.c_str());
}

}  // namespace qp::message
