// What every DOM object shares: the reference count, the live-object count
// the module's DllCanUnloadNow reads, and IDispatch over the type info of
// its interface.
#pragma once

#include <atomic>

#include "platform/com/typelib.h"
#include "platform/xml/xml_dom_object_count.h"

namespace qp::xml {

// The type info of one DOM interface, from the module's own tables.
HRESULT LoadDomTypeInfo(REFIID iid, ITypeInfo** info);

template <class Interface>
class DomObject : public Interface {
 public:
  DomObject() { ++LiveDomObjects(); }
  virtual ~DomObject() {
    if (typeInfo_) typeInfo_->Release();
    --LiveDomObjects();
  }
  DomObject(const DomObject&) = delete;
  DomObject& operator=(const DomObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && !Answers(riid)) return E_NOINTERFACE;
    *ppv = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    HRESULT hr = LoadTypeInfo();
    if (SUCCEEDED(hr)) (*info = typeInfo_)->AddRef();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    HRESULT hr = LoadTypeInfo();
    return FAILED(hr) ? hr : typeInfo_->GetIDsOfNames(names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excepinfo, UINT* argErr) override {
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr)) return hr;
    return typeInfo_->Invoke(static_cast<Interface*>(this), dispid, flags, params, result,
                             excepinfo, argErr);
  }

 protected:
  // The interfaces beyond IUnknown and IDispatch the object answers to.
  virtual bool Answers(REFIID riid) const = 0;
  // The dual interface that late binding calls.
  virtual const IID& DispatchIid() const = 0;

 private:
  // Loaded on first use and dropped with the object: the tables live in
  // this module, so no process-wide cache may outlive it.
  HRESULT LoadTypeInfo() {
    return typeInfo_ ? S_OK : LoadDomTypeInfo(DispatchIid(), &typeInfo_);
  }

  std::atomic<ULONG> refs_{1};
  ITypeInfo* typeInfo_ = nullptr;
};

}  // namespace qp::xml
