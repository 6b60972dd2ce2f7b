// Error info: the object a failing method fills in (ICreateErrorInfo) and its
// caller reads (IErrorInfo), and the per-thread slot that carries it from one
// to the other. It lives here, in the one runtime every module shares, so an
// error raised by a component is seen by its host.
#include <atomic>
#include <memory>
#include <new>
#include <utility>

#include "platform/com/oleauto_internal.h"

namespace {

struct BstrFree {
  void operator()(OLECHAR* text) const { SysFreeString(text); }
};
using OwnedBstr = std::unique_ptr<OLECHAR, BstrFree>;

class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  // IUnknown (both bases share it; IErrorInfo is the identity).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
      *ppv = static_cast<IErrorInfo*>(this);
    } else if (riid == IID_ICreateErrorInfo) {
      *ppv = static_cast<ICreateErrorInfo*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // IErrorInfo.
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* out) override { return Get(source_, out); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* out) override { return Get(description_, out); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* out) override { return Get(helpFile_, out); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
    if (!context) return E_INVALIDARG;
    *context = helpContext_;
    return S_OK;
  }

  // ICreateErrorInfo.
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR text) override { return Set(&source_, text); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR text) override { return Set(&description_, text); }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR text) override { return Set(&helpFile_, text); }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD context) override {
    helpContext_ = context;
    return S_OK;
  }

 private:
  ~ErrorInfo() = default;

  static HRESULT Get(const OwnedBstr& field, BSTR* out) {
    if (!out) return E_INVALIDARG;
    bool ok;
    *out = qp::com::DuplicateBstr(field.get(), &ok);
    return ok ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT Set(OwnedBstr* field, LPOLESTR text) {
    BSTR copy = SysAllocString(text);
    if (text && !copy) return E_OUTOFMEMORY;
    field->reset(copy);
    return S_OK;
  }

  std::atomic<ULONG> refs_{1};
  GUID guid_ = GUID_NULL;
  OwnedBstr source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

// The calling thread's error info; whatever is left is released when the
// thread ends.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() {
    if (IErrorInfo* info = Take()) info->Release();
  }
  IErrorInfo* Take() { return std::exchange(info_, nullptr); }
  // Stores info (already referenced for the slot); returns what was there.
  IErrorInfo* Swap(IErrorInfo* info) { return std::exchange(info_, info); }

 private:
  IErrorInfo* info_ = nullptr;
};

thread_local ErrorSlot t_errorSlot;

}  // namespace

extern "C" {

COMRT_API HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  auto* info = new (std::nothrow) ErrorInfo;
  *out = info;
  return info ? S_OK : E_OUTOFMEMORY;
}

COMRT_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  if (info) info->AddRef();
  // Release the old one last: its Release may itself set error info.
  if (IErrorInfo* old = t_errorSlot.Swap(info)) old->Release();
  return S_OK;
}

COMRT_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *out = t_errorSlot.Take();
  return *out ? S_OK : S_FALSE;
}
}
