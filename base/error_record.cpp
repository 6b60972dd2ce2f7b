/*
 * Turns native error codes and fixed texts into COM error info for the host. An ErrorRecord keeps
 * the last code with its text until ReportError raises it, while RaiseLiteralError bypasses the
 * record. Both go through RaiseErrorInfo and return the HRESULT that the failing method should
 * pass on, because the host looks at the error info only after a failure status.
 */
#include "base/error_record.h"

#include <memory>

#include "base/format_string.h"
#include "base/string_convert.h"
#include "platform/com/activation.h"
#include "platform/sys/errortext.h"

namespace {

struct BstrFree {
  void operator()(OLECHAR* s) const { SysFreeString(s); }
};
// ProgIDFromCLSID returns memory from the COM task allocator, which SysFreeString must not free;
// hence two deleters for the same pointer type.
struct TaskMemFree {
  void operator()(OLECHAR* s) const { CoTaskMemFree(s); }
};
struct ComRelease {
  void operator()(IUnknown* p) const { p->Release(); }
};
template <class T>
using ComPtr = std::unique_ptr<T, ComRelease>;

}  // namespace

HRESULT NativeErrorStatus(DWORD code) {
  // Small codes go into the Win32 facility: 5 (access denied) becomes 0x80070005.
  if (code < 0x10000u) return HResult(0x80070000u | code);
  // A larger code is a status already; one without the severity bit would
  // read as success to the caller, so it is marked as a failure.
  return HResult(code | 0x80000000u);
}

void RaiseErrorInfo(REFCLSID clsid, const OLECHAR* description) {
  ICreateErrorInfo* rawCreate = nullptr;
  if (FAILED(CreateErrorInfo(&rawCreate)) || !rawCreate) return;
  ComPtr<ICreateErrorInfo> create(rawCreate);
  create->SetGUID(GUID_NULL);
  LPOLESTR rawProgId = nullptr;
  // An unregistered class has no ProgID; the error is then raised without a source instead of
  // being dropped.
  if (SUCCEEDED(ProgIDFromCLSID(clsid, &rawProgId)) && rawProgId) {
    std::unique_ptr<OLECHAR, TaskMemFree> progId(rawProgId);
    create->SetSource(progId.get());
  }
  create->SetDescription(const_cast<LPOLESTR>(description));
  IErrorInfo* rawInfo = nullptr;
  if (FAILED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&rawInfo))) || !rawInfo)
    return;
  ComPtr<IErrorInfo> info(rawInfo);
  // SetErrorInfo takes its own reference, so releasing ours at the end of the scope is correct.
  SetErrorInfo(0, info.get());
}

std::string ErrorRecord::FormatNativeError(DWORD code, const char* label) {
  // Codes with the top bit set print as negative numbers: 0x80092004 appears as -2146885628.
  const int signedCode = static_cast<int32_t>(code);
  std::string line = label ? FormatString("NativeErrorCode: %d %s", signedCode, label)
                           : FormatString("NativeErrorCode: %d", signedCode);
  return qp::sys::SystemErrorText(code) + line + "\r\n";
}

void ErrorRecord::SetNativeError(DWORD code, const char* label) {
  code_ = code;
  text_ = FormatNativeError(code, label);
}

HRESULT ErrorRecord::ReportError(REFCLSID clsid) const {
  // The record's text is converted as UTF-8, unlike the literal texts of RaiseLiteralError, which
  // use code page 0, the ANSI one.
  std::unique_ptr<OLECHAR, BstrFree> description(StringToBstr(text_.c_str(), 65001));
  RaiseErrorInfo(clsid, description.get());
  return NativeErrorStatus(code_);
}

HRESULT RaiseLiteralError(REFCLSID clsid, const char* text, HRESULT status) {
  std::unique_ptr<OLECHAR, BstrFree> description(StringToBstr(text, 0));
  RaiseErrorInfo(clsid, description.get());
  return status ? status : DISP_E_EXCEPTION;
}
