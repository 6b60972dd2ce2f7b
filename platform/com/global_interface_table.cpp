// The global interface table: interfaces registered by one apartment and
// fetched by another. A fetch from the registering apartment (or of an
// object of the multithreaded apartment) gets the object itself; a fetch
// from elsewhere gets a dispatch proxy that runs each call on the
// registering thread.
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/com/activation.h"
#include "platform/com/apartment_internal.h"
#include "platform/com/oleauto.h"

namespace qp::com {

namespace {

// Calls arrive here on any thread and run on home's. Arguments pass as
// they are: the caller waits until the call is done.
class DispatchProxy final : public IDispatch {
 public:
  DispatchProxy(IDispatch* target, ApartmentRef home) : target_(target), home_(std::move(home)) {
    target_->AddRef();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown || riid == IID_IDispatch ? static_cast<IDispatch*>(this) : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      ReleaseIn(home_, target_);
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return CallIn(home_, [&] { return target_->GetTypeInfoCount(count); });
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    // A type info is an object of the home apartment too; hosts that need
    // one across apartments ask in the home apartment.
    if (info) *info = nullptr;
    (void)index, (void)lcid;
    return home_ && !home_->OwnedByCaller() ? RPC_E_WRONG_THREAD : target_->GetTypeInfo(index, lcid, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override {
    return CallIn(home_, [&] { return target_->GetIDsOfNames(riid, names, count, lcid, ids); });
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excep, UINT* argErr) override {
    IErrorInfo* error = nullptr;
    const HRESULT hr = CallIn(home_, [&] {
      const HRESULT inner = target_->Invoke(id, riid, lcid, flags, params, result, excep, argErr);
      GetErrorInfo(0, &error);  // carried over to the caller's thread
      return inner;
    });
    SetErrorInfo(0, error);
    if (error) error->Release();
    return hr;
  }

 private:
  ~DispatchProxy() = default;
  std::atomic<ULONG> refs_{1};
  IDispatch* target_;
  ApartmentRef home_;
};

struct Entry {
  IUnknown* object;      // counted: the interface as registered
  IDispatch* dispatch;   // counted, or null: its IDispatch, asked for at home
  ApartmentRef home;     // null: the multithreaded apartment
};

class GlobalTable final : public IGlobalInterfaceTable {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown || riid == IID_IGlobalInterfaceTable ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) override;

 private:
  std::mutex lock_;
  DWORD next_ = 0;
  std::unordered_map<DWORD, Entry> entries_;
};

HRESULT GlobalTable::RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!object) return E_INVALIDARG;
  if (!InApartment()) return CO_E_NOTINITIALIZED;
  Entry entry{nullptr, nullptr, CurrentSta()};
  const HRESULT hr = object->QueryInterface(riid, reinterpret_cast<void**>(&entry.object));
  if (FAILED(hr)) return hr;
  object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&entry.dispatch));
  std::lock_guard<std::mutex> hold(lock_);
  if (++next_ == 0) ++next_;  // 0 is never a cookie
  entries_.emplace(next_, std::move(entry));
  *cookie = next_;
  return S_OK;
}

HRESULT GlobalTable::RevokeInterfaceFromGlobal(DWORD cookie) {
  Entry entry;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = entries_.find(cookie);
    if (it == entries_.end()) return E_INVALIDARG;
    entry = std::move(it->second);
    entries_.erase(it);
  }
  ReleaseIn(entry.home, entry.object);
  ReleaseIn(entry.home, entry.dispatch);
  return S_OK;
}

HRESULT GlobalTable::GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!InApartment()) return CO_E_NOTINITIALIZED;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(cookie);
  if (it == entries_.end()) return E_INVALIDARG;
  const Entry& entry = it->second;
  if (!entry.home || entry.home->OwnedByCaller()) return entry.object->QueryInterface(riid, ppv);
  if ((riid != IID_IUnknown && riid != IID_IDispatch) || !entry.dispatch) return E_NOINTERFACE;
  *ppv = static_cast<IDispatch*>(new DispatchProxy(entry.dispatch, entry.home));
  return S_OK;
}

}  // namespace

IGlobalInterfaceTable* GlobalInterfaceTable() {
  // Never destroyed: a worker may still revoke while the process exits.
  static GlobalTable* const table = new GlobalTable;
  return table;
}

}  // namespace qp::com
