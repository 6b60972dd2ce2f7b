/*
 * Converts folder names between Unicode and the form IMAP4 servers use. The encoder scans UTF-16
 * text, copies printable ASCII and hands each other stretch to ModifiedUtf7Run; the decoder
 * searches for "&" and passes the text up to the next "-" to AppendRun.
 */
#include "client/imap_folder_name.h"

#include <cstring>

#include "base/string_convert.h"
#include "platform/sys/codepage.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

bool IsDirect(char16_t unit) { return unit >= 0x20 && unit <= 0x7E; }

// The 6-bit value of a base64 digit; "/" is taken as ",", as a UTF-7
// decoder reads it. -1 for anything else.
int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',' || c == '/') return 63;
  return -1;
}

// Decodes the base64 text of one run (between "&" and "-") and appends it
// as UTF-8. Bits left over at the end are dropped.
void AppendRun(const char* begin, const char* end, std::string& out) {
  std::u16string units;
  unsigned bits = 0;
  int count = 0;
  const char* p = begin;
  for (; p < end; ++p) {
    int value = DigitValue(*p);
    if (value < 0) break;
    // Fewer than 16 bits wait before a digit is added, so at most 21 matter at once; older ones
    // are shifted upwards and masked off when a unit is taken.
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 16) {
      count -= 16;
      // A NUL unit would end the name early; it is left out.
      if (char16_t unit = static_cast<char16_t>((bits >> count) & 0xFFFF)) units += unit;
    }
  }
  // The run is converted as a whole, so that both halves of a surrogate pair are seen together.
  out += WStringToMultiByte(units.c_str(), qp::sys::CP_UTF8);
  out.append(p, end);
}

}  // namespace

std::string ModifiedUtf7Run(const char16_t* units, int count) {
  std::string out = "&";
  if (units && count < 0) count = static_cast<int>(std::char_traits<char16_t>::length(units));
  unsigned bits = 0;
  int pending = 0;
  for (int i = 0; units && i < count; ++i) {
    // At most 4 bits are left over from the unit before, so 20 bits are the most that wait here.
    bits = (bits << 16) | units[i];
    pending += 16;
    while (pending >= 6) {
      pending -= 6;
      out += kAlphabet[(bits >> pending) & 0x3F];
    }
  }
  // The last bits are filled up with zeros on the right. U+00E9 gives the digits 0, 14 and, from
  // 1001 filled to 100100, 36: "&AOk-".
  if (pending > 0) out += kAlphabet[(bits << (6 - pending)) & 0x3F];
  out += '-';
  return out;
}

std::string EncodeImapFolderName(const char16_t* text) {
  std::string out;
  if (!text) return out;
  const char16_t* run = nullptr;
  // The loop has no end condition because the terminating NUL must still pass through the body to
  // close an open run.
  for (const char16_t* p = text;; ++p) {
    bool direct = *p && IsDirect(*p);
    if (run && (direct || !*p)) {
      out += ModifiedUtf7Run(run, static_cast<int>(p - run));
      run = nullptr;
    }
    if (!*p) break;
    if (!direct) {
      if (!run) run = p;
      continue;
    }
    out += static_cast<char>(*p);
    if (*p == u'&') out += '-';
  }
  return out;
}

std::string EncodeImapFolderNameUtf8(const char* text) {
  if (!text || !*text) return std::string();
  return EncodeImapFolderName(MultiByteToWString(text, qp::sys::CP_UTF8).c_str());
}

std::string EncodedImapFolderName(const std::string& name) { return EncodeImapFolderNameUtf8(name.c_str()); }

std::string DecodeImapFolderName(const char* text) {
  std::string out;
  if (!text) return out;
  const char* p = text;
  while (const char* amp = std::strchr(p, '&')) {
    out.append(p, amp);
    if (amp[1] == '-') {
      out += '&';
      p = amp + 2;
      continue;
    }
    const char* dash = std::strchr(amp + 1, '-');
    if (!dash) {
      // Without a "-" further on no later run can be closed either, so the rest is copied as it
      // is.
      p = amp;
      break;
    }
    AppendRun(amp + 1, dash, out);
    p = dash + 1;
  }
  out += p;
  return out;
}
