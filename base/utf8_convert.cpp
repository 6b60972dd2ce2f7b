#include "base/utf8_convert.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/codepage_table.h"
#include "platform/sys/lasterror.h"
#include "platform/sys/utf8_lead.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kIllFormed = 0xFFFFFFFF;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

using LeadRule = qp::sys::Utf8LeadRule;
LeadRule RuleFor(unsigned char b) { return qp::sys::Utf8RuleFor(b); }

// The sequence at i, whose first byte is 0x80 or above; i moves behind it.
// A broken sequence ends before the byte that broke it, which starts over.
char32_t NextSequence(std::string_view in, size_t& i) {
  const auto lead = static_cast<unsigned char>(in[i++]);
  const LeadRule rule = RuleFor(lead);
  if (rule.trails == 0) return kIllFormed;
  char32_t c = lead & (0x3F >> rule.trails);
  for (int got = 0; got < rule.trails; ++got, ++i) {
    if (i >= in.size()) return kIllFormed;
    const auto t = static_cast<unsigned char>(in[i]);
    if (t < (got == 0 ? rule.low : 0x80) || t > (got == 0 ? rule.high : 0xBF)) return kIllFormed;
    c = (c << 6) | (t & 0x3F);
  }
  return c;
}

char16_t* WriteCodePoint(char32_t c, char16_t* out) {
  if (c == kIllFormed) c = kReplacement;
  if (c < 0x10000) {
    *out++ = static_cast<char16_t>(c);
    return out;
  }
  c -= 0x10000;
  *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
  *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  return out;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Units below 0x80 from i on, four at a time.
size_t AsciiUnits(std::u16string_view in, size_t i) {
  constexpr uint64_t kNotAscii = 0xFF80FF80FF80FF80ull;
  for (uint64_t word; i + 4 <= in.size(); i += 4) {
    std::memcpy(&word, in.data() + i, sizeof word);
    if (word & kNotAscii) break;
  }
  while (i < in.size() && in[i] < 0x80) ++i;
  return i;
}

// The code point at i (a lone surrogate as U+FFFD); i moves behind it.
char32_t NextCodePoint(std::u16string_view in, size_t& i) {
  const char32_t c = in[i++];
  if (IsHighSurrogate(static_cast<char16_t>(c)) && i < in.size() && IsLowSurrogate(in[i])) {
    return 0x10000 + ((c - 0xD800) << 10) + (in[i++] - 0xDC00);
  }
  return c >= 0xD800 && c <= 0xDFFF ? kReplacement : c;
}

size_t Utf8Bytes(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

char* WriteUtf8(char32_t c, char* p) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

// A single-byte page reads each byte alone, so the ASCII bytes read at
// once tell what each of them stands for.
bool ProbeKeepsAscii(UINT codePage) {
  const qp::sys::CodePageEntry* page = qp::sys::FindCodePage(codePage);
  if (!page || page->kind == qp::sys::CodePageKind::Icu) return false;
  if (page->kind == qp::sys::CodePageKind::Utf8) return true;
  char bytes[0x7F];
  char16_t units[0x7F];
  for (int b = 1; b <= 0x7F; ++b) bytes[b - 1] = static_cast<char>(b);
  const DWORD error = qp::sys::GetLastError();
  const int n = qp::sys::MultiByteToWideChar(codePage, 0, bytes, 0x7F, units, 0x7F);
  qp::sys::SetLastError(error);
  if (n != 0x7F) return false;
  for (int b = 1; b <= 0x7F; ++b) {
    if (units[b - 1] != b) return false;
  }
  return true;
}

// A single-byte page's bytes in UTF-8, each read alone as the page reads
// it; unusable when the page is none, or a byte gives a zero or a surrogate.
struct ByteTable {
  UINT page = 0;
  bool usable = false;
  bool keepsAscii = false;  // runs of ASCII are copied as they stand
  unsigned char length[256] = {};
  char bytes[256][3] = {};
};

ByteTable MakeByteTable(UINT codePage) {
  ByteTable table;
  table.page = codePage;
  const qp::sys::CodePageEntry* page = qp::sys::FindCodePage(codePage);
  if (!page || page->kind != qp::sys::CodePageKind::SingleByte) return table;
  char bytes[256];
  char16_t units[256];
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  const DWORD error = qp::sys::GetLastError();
  const int n = qp::sys::MultiByteToWideChar(codePage, 0, bytes, 256, units, 256);
  qp::sys::SetLastError(error);
  if (n != 256) return table;
  for (int b = 0; b < 256; ++b) {
    const char16_t u = units[b];
    if ((u == 0 && b != 0) || (u >= 0xD800 && u <= 0xDFFF)) return table;
    table.length[b] = static_cast<unsigned char>(WriteUtf8(u, table.bytes[b]) - table.bytes[b]);
  }
  table.usable = true;
  table.keepsAscii = true;
  for (int b = 0; b < 0x80; ++b) table.keepsAscii = table.keepsAscii && units[b] == b;
  return table;
}

const ByteTable& ByteTableFor(UINT codePage) {
  // As with KeepsAscii: a message mixes a few pages, each table is kept.
  thread_local std::vector<std::unique_ptr<ByteTable>> tables;
  for (const auto& table : tables) {
    if (table->page == codePage) return *table;
  }
  auto table = std::make_unique<ByteTable>(MakeByteTable(codePage));
  if (tables.size() >= 16) tables.erase(tables.begin());
  tables.push_back(std::move(table));
  return *tables.back();
}

}  // namespace

// The bytes up to the next one the table must write, which with a page
// that keeps ASCII is the next one above 0x7F.
size_t PlainRun(const ByteTable& table, std::string_view text, size_t i) {
  return table.keepsAscii ? AsciiPrefixLength(text.substr(i)) : 0;
}

bool SingleByteTextToUtf8(std::string_view text, UINT codePage, std::string& out) {
  const ByteTable& table = ByteTableFor(codePage);
  if (!table.usable) return false;
  size_t bytes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t run = PlainRun(table, text, i);
    bytes += run;
    i += run;
    if (i < text.size()) bytes += table.length[static_cast<unsigned char>(text[i])];
  }
  out.resize(bytes);
  char* p = out.data();
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t run = PlainRun(table, text, i);
    std::memcpy(p, text.data() + i, run);
    p += run;
    i += run;
    if (i == text.size()) break;
    const auto b = static_cast<unsigned char>(text[i]);
    for (unsigned k = 0; k < table.length[b]; ++k) *p++ = table.bytes[b][k];
  }
  return true;
}

size_t AsciiPrefixLength(std::string_view text) {
  size_t i = 0;
  for (uint64_t word; i + sizeof word <= text.size(); i += sizeof word) {
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & kHighBits) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

size_t Utf8ToUtf16Length(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t run = AsciiPrefixLength(text.substr(i));
    units += run;
    i += run;
    if (i >= text.size()) break;
    const char32_t c = NextSequence(text, i);
    units += c != kIllFormed && c >= 0x10000 ? 2 : 1;
  }
  return units;
}


char16_t* WriteUtf8AsUtf16(std::string_view in, char16_t* out) {
  for (size_t i = 0; i < in.size();) {
    const size_t run = AsciiPrefixLength(in.substr(i));
    for (size_t k = 0; k < run; ++k) out[k] = static_cast<unsigned char>(in[i + k]);
    out += run;
    i += run;
    if (i < in.size()) out = WriteCodePoint(NextSequence(in, i), out);
  }
  return out;
}

bool IsWellFormedUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    i += AsciiPrefixLength(text.substr(i));
    if (i < text.size() && NextSequence(text, i) == kIllFormed) return false;
  }
  return true;
}

BSTR Utf8ToBstr(std::string_view text) {
  text = UpToZero(text);
  // The code-page layer converts at most INT32_MAX bytes; beyond, nothing.
  if (text.size() > INT32_MAX) text = {};
  const size_t units = Utf8ToUtf16Length(text);
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  // As the wide string of the code-page road would: the method boundary
  // turns it into E_OUTOFMEMORY, never an empty text reported as success.
  if (!out) throw std::bad_alloc();
  WriteUtf8AsUtf16(text, out);
  return out;
}

std::string Utf16ToUtf8Text(std::u16string_view text) {
  size_t bytes = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t end = AsciiUnits(text, i);
    bytes += end - i;
    i = end;
    if (i < text.size()) bytes += Utf8Bytes(NextCodePoint(text, i));
  }
  std::string out(bytes, '\0');
  char* p = out.data();
  for (size_t i = 0; i < text.size();) {
    const size_t end = AsciiUnits(text, i);
    for (; i < end; ++i) *p++ = static_cast<char>(text[i]);
    if (i < text.size()) p = WriteUtf8(NextCodePoint(text, i), p);
  }
  return out;
}

void AppendUtf8(char32_t c, std::string& out) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(WriteUtf8(c, bytes) - bytes));
}

std::string RepairedUtf8(std::string_view text) {
  text = UpToZero(text);
  std::string out;
  size_t copied = 0;  // bytes of text already in out
  for (size_t i = 0; i < text.size();) {
    i += AsciiPrefixLength(text.substr(i));
    if (i >= text.size()) break;
    const size_t start = i;
    if (NextSequence(text, i) != kIllFormed) continue;
    out.append(text.substr(copied, start - copied));
    out += "\xEF\xBF\xBD";
    copied = i;
  }
  // Every repair takes at least one byte, so nothing copied means none.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

bool KeepsAscii(UINT codePage) {
  // A message mixes a few pages: each answer is kept, per thread.
  struct Answer {
    UINT page;
    bool keeps;
  };
  thread_local std::vector<Answer> answers;
  for (const Answer& answer : answers) {
    if (answer.page == codePage) return answer.keeps;
  }
  const bool keeps = ProbeKeepsAscii(codePage);
  if (answers.size() < 64) answers.push_back({codePage, keeps});
  return keeps;
}
