// The probe: a minimal in-process server. Objects and factory references
// each hold a module lock, so DllCanUnloadNow is S_OK only when nothing of
// the module is in use.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/com/module.h"
#include "tests/platform/com/activation_module/probe.h"

// C linkage keeps the plain names, by which a loader looks the functions up, and default
// visibility exports them even in a build that hides symbols.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One counter serves live probes, factory references and LockServer calls, and DllCanUnloadNow
// looks at nothing else.
std::atomic<long> g_locks{0};
void* g_handle = nullptr;

// The file is opened for appending and closed for each line, so earlier lines stay and each new
// one is written out on return.
void Log(const char* line) {
  const char* path = std::getenv(QP_PROBE_LOG_ENV);
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs(line, f);
    std::fclose(f);
  }
}

class Probe final : public IQpProbe {
 public:
  // The lock taken here is given back by the private destructor, which only Release reaches. The
  // count starts at 1, the creator's own reference.
  Probe() { ++g_locks; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IQpProbe) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *ppv = static_cast<IQpProbe*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The result is kept in a local because refs_ must not be read after the delete.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  void* STDMETHODCALLTYPE ModuleHandle() override { return g_handle; }

 private:
  ~Probe() { --g_locks; }
  std::atomic<ULONG> refs_{1};
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The factory is a static object that is never deleted, so it needs no count of its own. The
  // number returned is the module's lock total, live probes included.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++g_locks); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--g_locks); }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Probe* probe = new Probe;
    HRESULT hr = probe->QueryInterface(riid, ppv);
    // Drops the creator's reference. On success the caller's remains, 2 going to 1. If the
    // interface is refused, 1 goes to 0, which deletes the probe and frees its lock.
    probe->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++g_locks;
    else
      --g_locks;
    return S_OK;
  }
};

Factory g_factory;

}  // namespace

PROBE_EXPORT BOOL DllMain(void* module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    Log("attach\n");
    // The log line comes first, so a refused attach still leaves "attach" in the file, while
    // g_handle stays null.
    if (std::getenv(QP_PROBE_FAIL_ENV)) return FALSE;
    g_handle = module;
  } else if (reason == DLL_PROCESS_DETACH) {
    Log("detach\n");
  }
  return TRUE;
}

PROBE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_QpProbe && clsid != CLSID_QpProbeTwin) return CLASS_E_CLASSNOTAVAILABLE;
  // Both class ids lead to the same factory, and a successful call leaves one module lock that the
  // caller must release.
  return g_factory.QueryInterface(riid, ppv);
}

PROBE_EXPORT HRESULT DllCanUnloadNow() { return g_locks == 0 ? S_OK : S_FALSE; }
