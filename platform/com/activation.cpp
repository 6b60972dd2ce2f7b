// Class activation: the class's InprocServer32 module gives the factory,
// the factory gives the object. Only in-process servers exist here.
#include "platform/com/activation.h"

extern "C" {

COMRT_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*server*/, REFIID riid,
                                   void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!qp::com::InApartment()) return CO_E_NOTINITIALIZED;
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  std::string realPath;
  HRESULT hr = qp::com::ClassModulePath(clsid, &realPath);
  if (FAILED(hr)) return hr;
  return qp::com::ModuleClassObject(realPath, clsid, riid, ppv);
}

COMRT_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                                   void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}

}
