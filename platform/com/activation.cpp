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
  // A module kept for the class but unloaded since is looked up and loaded again.
  for (bool fresh = false;; fresh = true) {
    qp::com::ModuleTicket module;
    HRESULT hr = qp::com::ClassModule(clsid, fresh, &module);
    if (FAILED(hr)) return hr;
    if (qp::com::TicketClassObject(module, clsid, riid, ppv, &hr)) return hr;
  }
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
