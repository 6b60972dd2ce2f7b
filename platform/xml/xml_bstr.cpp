#include "platform/xml/xml_bstr.h"

#include <pugixml.hpp>

namespace qp::xml {

BSTR BstrFromUtf8(std::string_view text) {
  std::wstring wide = pugi::as_wide(std::string(text).c_str());
  std::u16string utf16;
  utf16.reserve(wide.size());
  for (wchar_t c : wide) {
    auto cp = static_cast<char32_t>(c);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      utf16.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      utf16.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      utf16.push_back(static_cast<char16_t>(cp));
    }
  }
  return SysAllocStringLen(utf16.data(), static_cast<UINT>(utf16.size()));
}

std::u16string_view BstrView(BSTR text) {
  if (!text) return {};
  return {text, SysStringLen(text)};
}

}  // namespace qp::xml
