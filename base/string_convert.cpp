/*
 * Converts text between an 8-bit code page and UTF-16, and from a code page to UTF-8, handing
 * results out as BSTRs, standard strings or malloc buffers. Most conversions through the code-page
 * layer run twice, first to count and then to write into storage of that size. The functions that
 * make a BSTR or UTF-8 first settle which page applies, then try direct routes for UTF-8 and
 * ASCII, and use the code-page layer for what remains. The malloc variants only copy what the
 * string variants return.
 */
#include "base/string_convert.h"

#include <cstdlib>
#include <cstring>

#include "base/utf8_convert.h"
#include "platform/sys/codepage.h"
#include "platform/sys/lasterror.h"

namespace {

size_t WideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Whole-text conversions without the terminator; 0 when nothing comes out.
int WideUnitsFor(const char* text, UINT codePage) {
  const size_t len = std::strlen(text);
  if (len == 0 || len > INT32_MAX) return 0;
  return qp::sys::MultiByteToWideChar(codePage, 0, text, static_cast<int>(len), nullptr, 0);
}

// The first call counts, the second writes at most n bytes. The explicit length keeps the
// terminator out of both, so a caller that reads the buffer as a C string depends on the allocator
// to end it. False can also follow a resize, when the second call fails.
bool ToMultiByte(const char16_t* text, UINT codePage, Data::Allocator& out) {
  if (!text || !*text) return false;
  const size_t len = WideLength(text);
  if (len > INT32_MAX) return false;
  const int n = qp::sys::WideCharToMultiByte(codePage, 0, text, static_cast<int>(len), nullptr, 0,
                                             nullptr, nullptr);
  if (n <= 0 || !out.Resize(static_cast<DWORD>(n))) return false;
  return qp::sys::WideCharToMultiByte(codePage, 0, text, static_cast<int>(len), out.GetData(), n,
                                      nullptr, nullptr) > 0;
}

// ASCII text in a page that keeps ASCII converts as UTF-8 does.
bool IsAsciiIn(const char* text, UINT codePage) {
  const std::string_view view(text);
  return AsciiPrefixLength(view) == view.size() && KeepsAscii(codePage);
}

// The text in UTF-16, converted once into room for a unit per byte (which
// every page but a few needs at most); a page that needs more is counted
// first. The first try leaves the last error as it found it.
std::u16string WideOf(std::string_view text, UINT codePage) {
  const int length = static_cast<int>(text.size());
  std::u16string wide(text.size(), u'\0');
  const DWORD error = qp::sys::GetLastError();
  int n = qp::sys::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), length);
  qp::sys::SetLastError(error);
  if (n <= 0) {
    n = qp::sys::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (n <= 0) return {};
    wide.assign(static_cast<size_t>(n), u'\0');
    if (qp::sys::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), n) <= 0) return {};
  }
  // Drops the unused tail: four bytes that form two double-byte characters fill only two of the
  // four units.
  wide.resize(static_cast<size_t>(n));
  return wide;
}

}  // namespace

void MultiByteToUnicodeAllocator(const char* text, UINT codePage, Data::UnicodeAllocator& out) {
  if (!text || !*text) return;
  const int n = WideUnitsFor(text, codePage);
  if (n <= 0 || !out.Resize(static_cast<DWORD>(n))) return;
  qp::sys::MultiByteToWideChar(codePage, 0, text, static_cast<int>(std::strlen(text)), out.GetData(),
                               n);
}

std::u16string MultiByteToWString(const char* text, UINT codePage) {
  Data::UnicodeAllocator buffer;
  MultiByteToUnicodeAllocator(text, codePage, buffer);
  const char16_t* data = buffer.GetData();
  return data ? std::u16string(data) : std::u16string();
}

std::string WStringToMultiByte(const char16_t* text, UINT codePage) {
  Data::Allocator buffer;
  if (!ToMultiByte(text, codePage, buffer)) return {};
  const char* data = buffer.GetData();
  return data ? std::string(data) : std::string();
}

BSTR StringToBstr(const char* text, UINT codePage) {
  if (!text) return nullptr;
  if (codePage == 0 || !*text) codePage = qp::sys::GetThreadACP();
  // The page has to be settled before this test, because 0 merely stands for the thread's page,
  // which may itself be UTF-8.
  if (codePage == qp::sys::CP_UTF8 || IsAsciiIn(text, codePage)) return Utf8ToBstr(text);
  Data::UnicodeAllocator buffer;
  MultiByteToUnicodeAllocator(text, codePage, buffer);
  const char16_t* data = buffer.GetData();
  return SysAllocString(data ? data : u"");
}

BSTR ViewToBstr(std::string_view text, UINT codePage) {
  text = text.substr(0, text.find('\0'));
  if (codePage == 0 || text.empty()) codePage = qp::sys::GetThreadACP();
  if (codePage == qp::sys::CP_UTF8 || (AsciiPrefixLength(text) == text.size() && KeepsAscii(codePage))) {
    return Utf8ToBstr(text);
  }
  // A view need not end in a zero, so the general route gets a terminated copy.
  return StringToBstr(std::string(text).c_str(), codePage);
}

std::string BstrToString(const OLECHAR* text, UINT codePage) {
  // Page 0 is the system's page here but the thread's page in StringToBstr, so 0 need not name the
  // same page in both directions.
  if (codePage == 0) codePage = qp::sys::GetACP();
  if (codePage == qp::sys::CP_UTF8) return text ? Utf16ToUtf8Text(text) : std::string();
  return WStringToMultiByte(text, codePage);
}

std::string CodePageTextToUtf8(std::string_view text, UINT codePage) {
  text = text.substr(0, text.find('\0'));
  if (codePage == 0 || text.empty()) codePage = qp::sys::GetThreadACP();
  if (codePage == qp::sys::CP_UTF8) return RepairedUtf8(text);
  if (AsciiPrefixLength(text) == text.size() && KeepsAscii(codePage)) return std::string(text);
  // WideOf passes the length on as an int, so longer text has to stop here.
  if (text.size() > INT32_MAX) return {};
  // A single-byte page is answered from a table, byte by byte, without a UTF-16 string. False
  // leaves utf8 empty and goes on to the general route.
  if (std::string utf8; SingleByteTextToUtf8(text, codePage, utf8)) return utf8;
  const std::u16string wide = WideOf(text, codePage);
  // The cut at the top saw only zero bytes. A zero unit that the conversion itself produces ends
  // the text too, as it would in a BSTR read to its first NUL.
  return Utf16ToUtf8Text(std::u16string_view(wide).substr(0, wide.find(u'\0')));
}

char16_t* MultiByteToWideBuf(const char* text, UINT codePage) {
  const std::u16string wide = MultiByteToWString(text, codePage);
  // The extra unit holds the terminator, so text that converts to nothing still gets a buffer with
  // a single zero.
  auto* out = static_cast<char16_t*>(std::malloc((wide.size() + 1) * sizeof(char16_t)));
  if (out) std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return out;
}

char* WideToMultiByteBuf(const char16_t* text, UINT codePage) {
  const std::string narrow = WStringToMultiByte(text, codePage);
  auto* out = static_cast<char*>(std::malloc(narrow.size() + 1));
  if (out) std::memcpy(out, narrow.c_str(), narrow.size() + 1);
  return out;
}
