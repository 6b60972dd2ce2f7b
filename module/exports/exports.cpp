// The module's entry points, as the runtime and qp-regsvr call them.
#include "frame/module.h"
#include "frame/module_path.h"
#include "frame/resources.h"

// C linkage keeps the names unmangled and default visibility keeps them in the dynamic symbol
// table even when the build hides symbols, so callers can look them up by name.
#define QP_EXPORT extern "C" __attribute__((visibility("default")))

using qp::frame::Module;
using qp::frame::ModulePath;

QP_EXPORT BOOL DllMain(void*, DWORD reason, void*) { return Module().DllMain(reason); }

QP_EXPORT HRESULT DllCanUnloadNow() { return Module().DllCanUnloadNow(); }

QP_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return Module().DllGetClassObject(clsid, riid, ppv);
}

// Registration, removal and DllInstall are also given the module's own path, which is asked for
// anew on each call.
QP_EXPORT HRESULT DllRegisterServer() { return Module().DllRegisterServer(ModulePath()); }

QP_EXPORT HRESULT DllUnregisterServer() { return Module().DllUnregisterServer(ModulePath()); }

QP_EXPORT HRESULT DllInstall(BOOL install, LPCWSTR cmdLine) {
  return Module().DllInstall(install, cmdLine, ModulePath());
}

QP_EXPORT const QpResource* QpGetResource(const char* type, int id) {
  return qp::frame::GetResource(type, id);
}
