// A BSTR the holder owns and frees.
#pragma once

#include <utility>

#include "platform/com/oleauto.h"

namespace qp::frame {

class OwnedBstr {
 public:
  OwnedBstr() = default;
  ~OwnedBstr() { SysFreeString(text_); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;

  BSTR get() const { return text_; }
  // Frees the old text and keeps a copy of text up to its first NUL (null stays null).
  void Assign(const OLECHAR* text) {
    SysFreeString(std::exchange(text_, text ? SysAllocString(text) : nullptr));
  }
  // A new BSTR with the text; empty when none is held.
  BSTR Copy() const { return SysAllocString(text_ ? text_ : u""); }

 private:
  BSTR text_ = nullptr;
};

}  // namespace qp::frame
