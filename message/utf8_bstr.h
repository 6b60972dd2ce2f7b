// Out-values of the message classes: their byte strings are UTF-8 and go
// to the host as new BSTRs.
#pragma once

#include <string>
#include <string_view>

#include "base/string_convert.h"
#include "base/utf8_convert.h"

namespace qp::message {

inline HRESULT Utf8ToBstrOut(std::string_view utf8, BSTR* out) {
  if (!out) return E_POINTER;
  *out = Utf8ToBstr(utf8);
  return S_OK;
}

// Null stays empty.
inline std::string BstrToUtf8(const OLECHAR* text) { return text ? BstrToString(text, 65001) : std::string(); }

}  // namespace qp::message
