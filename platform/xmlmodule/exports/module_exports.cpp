// The entry points of QuillpostXml.so, as the runtime and qp-regsvr call them.
#include <new>

#include "platform/com/module.h"
#include "platform/http/xml_http_factory.h"
#include "platform/xml/xml_dom_object_count.h"
#include "platform/xmlmodule/class_factory.h"
#include "platform/xmlmodule/module_registration.h"

#define QP_EXPORT extern "C" __attribute__((visibility("default")))

using namespace qp::xmlmodule;

QP_EXPORT BOOL DllMain(void*, DWORD, void*) { return TRUE; }

QP_EXPORT HRESULT DllCanUnloadNow() {
  // A single lock, live DOM object or live request object is enough to answer S_FALSE, since
  // unloading would pull the code from under it.
  bool idle = ServerLocks() == 0 && qp::xml::LiveDomObjects() == 0 && qp::http::LiveRequestObjects() == 0;
  return idle ? S_OK : S_FALSE;
}

QP_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  const ModuleClass* entry = FindModuleClass(clsid);
  if (!entry) return CLASS_E_CLASSNOTAVAILABLE;
  // With nothrow a failed allocation comes back as null and becomes an HRESULT, not an exception
  // leaving a C entry point.
  auto* factory = new (std::nothrow) ClassFactory(*entry);
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, ppv);
  // The factory was born with one reference. If the query succeeded, the caller's reference
  // remains; if riid was refused, this was the last one and the factory deletes itself.
  factory->Release();
  return hr;
}

QP_EXPORT HRESULT DllRegisterServer() { return RegisterModule(ModuleFile()); }

QP_EXPORT HRESULT DllUnregisterServer() { return UnregisterModule(ModuleFile()); }
