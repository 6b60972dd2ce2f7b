/*
 * Turns raw RTF characters into UTF-8. A run is cut into plain stretches and stretches of \'hh
 * escapes, and each stretch goes through UTF-16 from the given code page, unless that is already
 * UTF-8. Characters given as UTF-16 numbers take another path: Utf16Sink holds a high surrogate
 * until the next unit arrives, so a caller must flush once the last unit is in. The hex and HTML
 * helpers keep no state.
 */
#include "outlook/rtf_text.h"

#include <cstring>

#include "base/string_convert.h"
#include "outlook/rtf_token.h"

namespace qp::outlook {
namespace {

struct CharsetRow {
  // The closing blank makes a prefix comparison exact: "fcharset1 " does not match the key
  // "fcharset128 ".
  const char* text;  // "fcharsetN "
  uint32_t codePage;
};

constexpr CharsetRow kCharsets[] = {
    {"fcharset0 ", 1252},    {"fcharset1 ", 0},       {"fcharset2 ", 0},       {"fcharset77 ", 10000},
    {"fcharset78 ", 10001},  {"fcharset79 ", 10003},  {"fcharset80 ", 10008},  {"fcharset81 ", 10002},
    {"fcharset83 ", 10005},  {"fcharset84 ", 10004},  {"fcharset85 ", 10006},  {"fcharset86 ", 10081},
    {"fcharset87 ", 10021},  {"fcharset88 ", 10029},  {"fcharset89 ", 10007},  {"fcharset128 ", 932},
    {"fcharset129 ", 949},   {"fcharset130 ", 1361},  {"fcharset134 ", 936},   {"fcharset136 ", 950},
    {"fcharset161 ", 1253},  {"fcharset162 ", 1254},  {"fcharset163 ", 1258},  {"fcharset177 ", 1255},
    {"fcharset178 ", 1256},  {"fcharset186 ", 1257},  {"fcharset204 ", 1251},  {"fcharset222 ", 874},
    {"fcharset238 ", 1250},  {"fcharset254 ", 437},   {"fcharset255 ", 850},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// All four characters must be present and both digits valid; otherwise the backslash counts as
// plain text.
bool IsEscape(std::string_view run, size_t at) {
  return at + 3 < run.size() && run[at] == '\\' && run[at + 1] == '\'' && HexDigit(run[at + 2]) >= 0 &&
         HexDigit(run[at + 3]) >= 0;
}

std::string Convert(const std::string& bytes, uint32_t codePage) {
  if (bytes.empty()) return {};
  if (codePage == 65001) return bytes;
  const std::u16string wide = MultiByteToWString(bytes.c_str(), codePage);
  return WStringToMultiByte(wide.c_str(), 65001);
}

}  // namespace

uint32_t CharsetCodePage(std::string_view charsetText) {
  const std::string key = std::string(charsetText) + " ";
  for (const CharsetRow& row : kCharsets) {
    if (StartsNoCase(key, row.text)) return row.codePage;
  }
  return 0;
}

// Encodes one code point as one to four UTF-8 bytes: 0x20AC takes the third branch and gives E2 82
// AC.
void Utf16Sink::Code(uint32_t code) {
  char buf[4];
  size_t n = 0;
  if (code < 0x80) {
    buf[n++] = static_cast<char>(code);
  } else if (code < 0x800) {
    buf[n++] = static_cast<char>(0xC0 | (code >> 6));
    buf[n++] = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    buf[n++] = static_cast<char>(0xE0 | (code >> 12));
    buf[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    buf[n++] = static_cast<char>(0xF0 | (code >> 18));
    buf[n++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (code & 0x3F));
  }
  out_.append(buf, n);
}

void Utf16Sink::Unit(uint16_t unit) {
  if (unit >= 0xDC00 && unit <= 0xDFFF && high_) {
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    Code(0x10000 + ((uint32_t(high_) - 0xD800) << 10) + (unit - 0xDC00));
    high_ = 0;
    return;
  }
  // A high surrogate still waiting here has no partner, so its U+FFFD must go out before this unit
  // to keep the order.
  Flush();
  if (unit >= 0xD800 && unit <= 0xDBFF) high_ = unit;
  else Code(unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
}

void Utf16Sink::Flush() {
  if (high_) Code(0xFFFD);
  high_ = 0;
}

std::string RtfDecodeText(std::string_view run, uint32_t codePage, size_t skip, size_t* skipped) {
  size_t at = 0, dropped = 0;
  // The run may end before skip is reached, so the reported count can be smaller than what was
  // asked for.
  for (; dropped < skip && at < run.size(); ++dropped) at += IsEscape(run, at) ? 4 : 1;
  if (skipped) *skipped = dropped;
  std::string out, plain, escaped;
  for (; at < run.size();) {
    if (IsEscape(run, at)) {
      out += Convert(plain, codePage);
      plain.clear();
      // Bytes of neighbouring escapes are gathered before conversion, because a double-byte
      // character such as \'82\'a0 in code page 932 means nothing when its halves are converted
      // apart.
      escaped += static_cast<char>(HexDigit(run[at + 2]) * 16 + HexDigit(run[at + 3]));
      at += 4;
      continue;
    }
    out += Convert(escaped, codePage);
    escaped.clear();
    plain += run[at++];
  }
  // At most one of the two buffers holds anything here, so their order in this sum does not
  // matter.
  return out + Convert(plain, codePage) + Convert(escaped, codePage);
}

std::vector<uint8_t> RtfHexToBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  // A digit left without a partner discards the whole result, not just the last byte.
  if (high >= 0) bytes.clear();
  return bytes;
}

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace qp::outlook
