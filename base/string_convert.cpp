#include "base/string_convert.h"

#include <cstdlib>
#include <cstring>

#include "platform/sys/codepage.h"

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
  Data::UnicodeAllocator buffer;
  MultiByteToUnicodeAllocator(text, codePage, buffer);
  const char16_t* data = buffer.GetData();
  return SysAllocString(data ? data : u"");
}

std::string BstrToString(const OLECHAR* text, UINT codePage) {
  if (codePage == 0) codePage = qp::sys::GetACP();
  return WStringToMultiByte(text, codePage);
}

char16_t* MultiByteToWideBuf(const char* text, UINT codePage) {
  const std::u16string wide = MultiByteToWString(text, codePage);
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
