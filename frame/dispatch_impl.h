// IDispatch of a dual interface, served from the registered type library:
// names and calls by name work only while the library is registered. Each
// object loads its type info on first use and drops it with itself, so no
// cached library keeps the module loaded after its last object. The members
// a call by name reaches run through the method boundary on their own; the
// runtime's work around them (argument conversion) is guarded here.
#pragma once

#include "frame/method_boundary.h"
#include "frame/module.h"
#include "platform/com/typelib.h"

namespace qp::frame {

template <class Interface, const IID* piid>
class IDispatchImpl : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    HRESULT hr = CallGuarded([&] { return LoadTypeInfo(); });
    if (FAILED(hr)) return hr;
    typeInfo_->AddRef();
    *info = typeInfo_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* dispids) override {
    return CallGuarded([&] {
      HRESULT hr = LoadTypeInfo();
      if (FAILED(hr)) return hr;
      return typeInfo_->GetIDsOfNames(names, count, dispids);
    });
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excepinfo, UINT* argerr) override {
    return CallGuarded([&] {
      HRESULT hr = LoadTypeInfo();
      if (FAILED(hr)) return hr;
      return typeInfo_->Invoke(static_cast<Interface*>(this), dispid, flags, params, result, excepinfo,
                               argerr);
    });
  }

 protected:
  IDispatchImpl() = default;
  ~IDispatchImpl() {
    if (typeInfo_) typeInfo_->Release();
  }
  IDispatchImpl(const IDispatchImpl&) = delete;
  IDispatchImpl& operator=(const IDispatchImpl&) = delete;

  // The part of the class's GetInterface that answers for the dual interface.
  void* DualInterface(REFIID riid) {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == *piid) {
      return static_cast<Interface*>(this);
    }
    return nullptr;
  }

 private:
  HRESULT LoadTypeInfo() {
    if (typeInfo_) return S_OK;
    CQuillpostObjModule& module = Module();
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadRegTypeLib(module.LibId(), module.LibMajor(), module.LibMinor(), 0, &lib);
    if (FAILED(hr)) return hr;
    hr = lib->GetTypeInfoOfGuid(*piid, &typeInfo_);
    lib->Release();
    return hr;
  }

  ITypeInfo* typeInfo_ = nullptr;
};

}  // namespace qp::frame
