// BSTRs to and from the wide texts the UIDL records keep.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/oleauto.h"

namespace qp::signin {

// The text of a BSTR the caller owned, which is freed; null gives empty.
inline std::u16string TakeBstr(BSTR text) {
  std::u16string out = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
  SysFreeString(text);
  return out;
}

// Null stays empty.
inline std::u16string TextOf(const OLECHAR* text) { return text ? std::u16string(text) : std::u16string(); }

inline BSTR NewBstr(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace qp::signin
