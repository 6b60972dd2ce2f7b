#include "base/header_words.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/charsets.h"
#include "base/codecs.h"
#include "base/quoted_printable.h"
#include "base/string_convert.h"
#include "base/string_helpers.h"
#include "platform/sys/codepage.h"

namespace {

constexpr char kPlainSet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 !@.,;-_?:()";
constexpr size_t kMaxWordLength = 75;

// Bytes in a code page (0: the thread's ANSI code page) to UTF-8, up to the
// first NUL; undecodable bytes become replacement characters.
std::string ToUtf8(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  return CodePageTextToUtf8(bytes, codePage);
}

}  // namespace

// Removes the CR LF of each folding; the blank or TAB after it stays, so
// folded words keep their separation (RFC 5322 unfolding).
std::string UnfoldHeaderText(const char* text) {
  const char* p = text;
  const char* const end = text + std::strlen(text);
  std::string out;
  out.reserve(static_cast<size_t>(end - p));
  while (const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)))) {
    out.append(p, cr);
    const bool folding = cr[1] == '\n' && (cr[2] == ' ' || cr[2] == '\t');
    if (!folding) out += '\r';
    p = folding ? cr + 2 : cr + 1;
  }
  out.append(p, end);
  return out;
}

namespace {

bool IsIso2022(UINT codePage) { return codePage >= 50220 && codePage <= 50229; }

bool OnlyBlanks(std::string_view gap) { return gap.find_first_not_of(" \t") == gap.npos; }

struct EncodedWord {
  std::string charset;
  char encoding;          // 'B' or 'Q'
  std::string_view data;  // between "?B?" and "?="
  size_t end;             // just behind "?="
};

// Parses the word that starts with "=?" at `at`; false when it is incomplete.
bool ParseWord(const std::string& s, size_t at, EncodedWord& word) {
  const size_t charsetEnd = s.find('?', at + 2);
  if (charsetEnd == std::string::npos || charsetEnd + 2 >= s.size()) return false;
  const char encoding = static_cast<char>(s[charsetEnd + 1] & ~0x20);
  if ((encoding != 'B' && encoding != 'Q') || s[charsetEnd + 2] != '?') return false;
  const size_t close = s.find("?=", charsetEnd + 3);
  if (close == std::string::npos) return false;
  word.charset = s.substr(at + 2, charsetEnd - at - 2);
  word.charset = word.charset.substr(0, word.charset.find('*'));
  word.encoding = encoding;
  word.data = std::string_view(s).substr(charsetEnd + 3, close - charsetEnd - 3);
  word.end = close + 2;
  return true;
}

// The word's bytes up to their first NUL. White space left inside a word by
// a folding (older encoders break long base64 with CR LF TAB) is skipped.
std::string DecodeWordData(const EncodedWord& word) {
  std::string data;
  for (char c : word.data) {
    if (c == ' ' || c == '\t') continue;
    data += word.encoding == 'Q' && c == '_' ? ' ' : c;
  }
  BYTE* bytes = nullptr;
  DWORD count = 0;
  const bool ok = word.encoding == 'B' ? Base64Decode(data.c_str(), &bytes, &count)
                                       : QuotedPrintableDecode(data.c_str(), &bytes, &count, false);
  std::string decoded;
  if (ok && bytes)
    decoded.assign(reinterpret_cast<const char*>(bytes),
                   strnlen(reinterpret_cast<const char*>(bytes), count));
  std::free(bytes);
  return decoded;
}

// Words of one charset are converted together, so that a character split
// across two words stays whole.
struct Pending {
  std::string charset;
  UINT page = 0;  // the charset's; the caller's page for an empty one
  std::string bytes;
  bool active = false;

  void Flush(std::string& result) {
    if (active) result += ToUtf8(bytes, page);
    bytes.clear();
    active = false;
  }
};

// Splits text into pieces of at most maxBytes without cutting a character:
// through UTF-16 when the code page reproduces the text exactly (each piece
// re-encoded on its own, so stateful charsets end every piece cleanly), at
// UTF-8 character starts for UTF-8, else at byte counts.
std::vector<std::string> SplitForWords(const std::string& text, UINT codePage, size_t maxBytes) {
  std::vector<std::string> pieces;
  if (codePage != 0 && qp::sys::IsValidCodePage(codePage)) {
    const std::u16string wide = MultiByteToWString(text.c_str(), codePage);
    if (!wide.empty() && WStringToMultiByte(wide.c_str(), codePage) == text) {
      size_t start = 0;
      std::string current;
      size_t i = 0;
      while (i < wide.size()) {
        size_t next = i + 1;
        if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && next < wide.size()) ++next;
        std::u16string candidate = wide.substr(start, next - start);
        std::string encoded = WStringToMultiByte(candidate.c_str(), codePage);
        if (encoded.size() > maxBytes && !current.empty()) {
          pieces.push_back(current);
          current.clear();
          start = i;
          continue;
        }
        current = encoded;
        i = next;
      }
      if (!current.empty()) pieces.push_back(current);
      return pieces;
    }
  }
  const bool utf8 = codePage == 65001;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.size(), start + maxBytes);
    if (utf8 && end < text.size()) {
      size_t cut = end;
      while (cut > start && (static_cast<BYTE>(text[cut]) & 0xC0) == 0x80) --cut;
      if (cut > start) end = cut;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

}  // namespace

UINT CharsetToCodePageCached(const char* charset) {
  struct Recent {
    std::string label;
    UINT page = 0;
  };
  constexpr size_t kKept = 4;
  thread_local Recent recent[kKept];
  thread_local size_t next = 0;
  if (!charset) return 0;
  if (!*charset) {
    static const UINT unnamed = CharsetToCodePage("");
    return unnamed;
  }
  for (const Recent& entry : recent) {
    if (entry.label == charset) return entry.page;
  }
  const UINT page = CharsetToCodePage(charset);
  recent[next++ % kKept] = {charset, page};
  return page;
}

void DecodeHeaderWords(const char* text, std::string& result, UINT codePage, UINT* lastCodePage) {
  // Unfolded first: the text may be the result's own buffer.
  const std::string s = text ? UnfoldHeaderText(text) : std::string();
  if (lastCodePage) *lastCodePage = 0;
  size_t at = s.find("=?");
  if (at == std::string::npos) {
    result = ToUtf8(s, codePage);
    return;
  }
  result.clear();
  Pending pending;
  size_t placed = 0;
  for (; at != std::string::npos; at = s.find("=?", placed)) {
    EncodedWord word;
    if (!ParseWord(s, at, word)) break;
    const std::string_view gap(s.data() + placed, at - placed);
    if (!OnlyBlanks(gap)) {
      pending.Flush(result);
      result += ToUtf8(gap, codePage);
    }
    const UINT wordPage = CharsetToCodePageCached(word.charset.c_str());
    if (lastCodePage) *lastCodePage = wordPage;
    if (pending.active && strcasecmp(pending.charset.c_str(), word.charset.c_str()) != 0) {
      pending.Flush(result);
    }
    pending.charset = word.charset;
    pending.page = word.charset.empty() ? codePage : wordPage;
    pending.active = true;
    pending.bytes += DecodeWordData(word);
    // ISO-2022 words each end in ASCII state; joined, their escape sequences
    // would clash, so they are converted one by one.
    if (IsIso2022(wordPage)) pending.Flush(result);
    placed = word.end;
  }
  pending.Flush(result);
  result += ToUtf8(std::string_view(s).substr(placed), codePage);
}

std::string DecodeHeaderWordsOf(std::string_view text, UINT codePage, UINT* lastCodePage) {
  text = text.substr(0, text.find('\0'));
  std::string result;
  if (text.find("=?") == text.npos && text.find('\r') == text.npos) {
    if (lastCodePage) *lastCodePage = 0;
    result = ToUtf8(text, codePage);
  } else {
    DecodeHeaderWords(std::string(text).c_str(), result, codePage, lastCodePage);
  }
  return result;
}

std::string EncodeHeaderWord(const char* text, const char* charset) {
  if (!text || !charset || !*text) return {};
  const size_t length = std::strlen(text);
  if (length < 77 && std::strspn(text, kPlainSet) == length) return text;
  const size_t overhead = 7 + std::strlen(charset);  // "=?", "?B?" and "?="
  const size_t room = kMaxWordLength > overhead ? kMaxWordLength - overhead : 0;
  const size_t maxBytes = std::max<size_t>(room / 4 * 3, 3);
  std::string out;
  for (const std::string& piece : SplitForWords(text, CharsetToCodePage(charset), maxBytes)) {
    char* encoded = nullptr;
    const int n = Base64Encode(reinterpret_cast<const BYTE*>(piece.data()),
                               static_cast<int>(piece.size()), &encoded, false, 0, nullptr);
    if (!out.empty()) out += "\r\n ";
    out += "=?";
    out += charset;
    out += "?B?";
    out.append(encoded ? encoded : "", static_cast<size_t>(n));
    out += "?=";
    std::free(encoded);
  }
  return out;
}

void DecodeRfc2231Value(const char* value, std::string& result, UINT codePage) {
  result = PercentDecode(value);
  const size_t first = result.find('\'');
  if (first == std::string::npos) return;
  const std::string charset = result.substr(0, first);
  const size_t second = result.find('\'', first + 1);
  const std::string text = result.substr(second == std::string::npos ? first + 1 : second + 1);
  std::string joined;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) lf = text.size();
    std::string piece = text.substr(pos, lf - pos);
    TrimChars(piece, " \r\n\t");
    joined += piece;
    joined += ' ';
    pos = lf + 1;
  }
  TrimChars(joined, " \r\n\t");
  if (strcasecmp(charset.c_str(), "utf-8") == 0) {
    result = joined;
  } else {
    result = ToUtf8(joined, charset.empty() ? codePage : CharsetToCodePage(charset.c_str()));
  }
}
