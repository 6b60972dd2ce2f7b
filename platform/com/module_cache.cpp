// In-process server modules: loaded once per real path (so two registry
// spellings of one file share one load and one DllMain), kept until
// CoFreeUnusedLibraries finds them idle, and left loaded at process exit.
#include <dlfcn.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/com/activation.h"
#include "platform/com/module.h"
#include "platform/core/win_errors.h"

namespace {

constexpr DWORD kErrorModNotFound = 126;

struct LibraryCloser {
  void operator()(void* handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

struct Module {
  Library library;
  DllMainFn main = nullptr;
  DllGetClassObjectFn getClassObject = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;
  // Threads inside DllGetClassObject right now; such a module is not unloaded.
  unsigned callers = 0;
};

struct ModuleCache {
  std::mutex lock;
  std::map<std::string, Module> byRealPath;
};

// Never destroyed: modules stay loaded through process exit, and objects a
// host still holds at exit keep working in other exit handlers.
ModuleCache& Cache() {
  static ModuleCache* cache = new ModuleCache;
  return *cache;
}

template <typename Fn>
Fn Export(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlsym(library, name));
}

// A module enters the cache only once DllMain accepted it.
HRESULT Load(const std::string& realPath, Module* module) {
  Library library(dlopen(realPath.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library) return HRESULT_FROM_WIN32(kErrorModNotFound);
  module->getClassObject = Export<DllGetClassObjectFn>(library.get(), "DllGetClassObject");
  if (!module->getClassObject) return CO_E_ERRORINDLL;
  module->canUnloadNow = Export<DllCanUnloadNowFn>(library.get(), "DllCanUnloadNow");
  module->main = Export<DllMainFn>(library.get(), "DllMain");
  if (module->main && !module->main(library.get(), DLL_PROCESS_ATTACH, nullptr))
    return HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED);
  module->library = std::move(library);
  return S_OK;
}

// Finds or loads the module and marks the calling thread as inside it.
HRESULT Enter(const std::string& realPath, Module** entered) {
  ModuleCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  auto found = cache.byRealPath.find(realPath);
  if (found == cache.byRealPath.end()) {
    Module module;
    HRESULT hr = Load(realPath, &module);
    if (FAILED(hr)) return hr;
    found = cache.byRealPath.emplace(realPath, std::move(module)).first;
  }
  ++found->second.callers;
  *entered = &found->second;
  return S_OK;
}

void Leave(Module* module) {
  std::lock_guard<std::mutex> hold(Cache().lock);
  --module->callers;
}

}  // namespace

namespace qp::com {

bool ModuleRealPath(const std::u16string& path, std::string* real) {
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &length, path.data(), static_cast<int32_t>(path.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::string utf8(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), length, nullptr, path.data(), static_cast<int32_t>(path.size()), &status);
  if (U_FAILURE(status) || utf8.find('\0') != std::string::npos) return false;
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(utf8.c_str(), nullptr), &std::free);
  if (!resolved) return false;
  *real = resolved.get();
  return true;
}

HRESULT ModuleClassObject(const std::string& realPath, REFCLSID clsid, REFIID riid, void** ppv) {
  Module* module = nullptr;
  HRESULT hr = Enter(realPath, &module);
  if (FAILED(hr)) return hr;
  // Called outside the cache lock: the module may activate other classes.
  hr = module->getClassObject(clsid, riid, ppv);
  Leave(module);
  return hr;
}

}  // namespace qp::com

extern "C" COMRT_API void CoFreeUnusedLibraries() {
  ModuleCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  for (auto it = cache.byRealPath.begin(); it != cache.byRealPath.end();) {
    Module& module = it->second;
    // A module without DllCanUnloadNow cannot say it is idle, so it stays.
    if (module.callers > 0 || !module.canUnloadNow || module.canUnloadNow() != S_OK) {
      ++it;
      continue;
    }
    if (module.main) module.main(module.library.get(), DLL_PROCESS_DETACH, nullptr);
    it = cache.byRealPath.erase(it);
  }
}
