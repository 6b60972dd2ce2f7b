#include "message/utf8_text.h"

#include <cstdint>

#include "platform/sys/codepage.h"

namespace qp::message {

namespace {

template <class Char>
std::basic_string_view<Char> UpToZero(std::basic_string_view<Char> text) {
  return text.substr(0, text.find(Char{0}));
}

}  // namespace

std::string CodePageToUtf8(std::string_view text, unsigned codePage) {
  text = UpToZero(text);
  if (text.empty() || text.size() > INT32_MAX) return {};
  if (codePage == 0) codePage = qp::sys::GetThreadACP();
  const int length = static_cast<int>(text.size());
  const int n = qp::sys::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (n <= 0) return {};
  std::u16string wide(static_cast<size_t>(n), u'\0');
  if (qp::sys::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), n) <= 0) return {};
  return Utf16ToUtf8(wide);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  text = UpToZero(text);
  if (text.empty() || text.size() > INT32_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int n = qp::sys::WideCharToMultiByte(qp::sys::CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  if (qp::sys::WideCharToMultiByte(qp::sys::CP_UTF8, 0, text.data(), length, out.data(), n, nullptr, nullptr) <= 0) {
    return {};
  }
  return out;
}

}  // namespace qp::message
