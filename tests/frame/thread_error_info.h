// The description of the calling thread's error info, taken (cleared) as a
// host takes it after a failed call. Header-only so any test folder and test
// host can use it.
#pragma once

#include <string>

#include "frame/com_ptr.h"
#include "platform/com/oleauto.h"
#include "tests/support/test_support.h"

namespace qp::test {

// "" when the thread has none.
inline std::string TakeErrorDescription() {
  IErrorInfo* raw = nullptr;
  if (GetErrorInfo(0, &raw) != S_OK || !raw) return "";
  qp::frame::ComPtr<IErrorInfo> info(raw);
  BSTR text = nullptr;
  info->GetDescription(&text);
  std::string out = text ? U8(text) : "";
  SysFreeString(text);
  return out;
}

}  // namespace qp::test
