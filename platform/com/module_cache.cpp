// In-process server modules: loaded once per real path (so two registry
// spellings of one file share one load and one DllMain), kept until
// CoFreeUnusedLibraries finds them idle, and left loaded at process exit.
#include <dlfcn.h>
#include <unicode/ustring.h>

#include <atomic>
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
  // Threads inside DllGetClassObject right now; such a module is not
  // unloaded. Counted up under the cache's lock, down without it.
  std::atomic<unsigned> callers{0};
};

struct ModuleCache {
  std::mutex lock;
  std::map<std::string, Module> byRealPath;
  // Modules unloaded so far: a ticket taken before the last one may name a
  // module that is gone.
  uint64_t unloads = 0;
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

// Marks the calling thread as inside the ticket's module; null when the
// module may have been unloaded since the ticket was taken.
Module* Enter(const qp::com::ModuleTicket& ticket) {
  ModuleCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (ticket.unloads != cache.unloads) return nullptr;
  auto* module = static_cast<Module*>(const_cast<void*>(ticket.module));
  module->callers.fetch_add(1, std::memory_order_relaxed);
  return module;
}

void Leave(Module* module) { module->callers.fetch_sub(1, std::memory_order_release); }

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

HRESULT LoadModule(const std::string& realPath, ModuleTicket* ticket) {
  ModuleCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  auto [found, added] = cache.byRealPath.try_emplace(realPath);
  if (added) {
    HRESULT hr = Load(realPath, &found->second);
    if (FAILED(hr)) {
      cache.byRealPath.erase(found);
      return hr;
    }
  }
  ticket->module = &found->second;
  ticket->unloads = cache.unloads;
  return S_OK;
}

bool TicketClassObject(const ModuleTicket& ticket, REFCLSID clsid, REFIID riid, void** ppv, HRESULT* hr) {
  Module* module = Enter(ticket);
  if (!module) return false;
  // Called outside the cache lock: the module may activate other classes.
  *hr = module->getClassObject(clsid, riid, ppv);
  Leave(module);
  return true;
}

}  // namespace qp::com

extern "C" COMRT_API void CoFreeUnusedLibraries() {
  ModuleCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  for (auto it = cache.byRealPath.begin(); it != cache.byRealPath.end();) {
    Module& module = it->second;
    // A module without DllCanUnloadNow cannot say it is idle, so it stays.
    if (module.callers.load(std::memory_order_acquire) > 0 || !module.canUnloadNow ||
        module.canUnloadNow() != S_OK) {
      ++it;
      continue;
    }
    if (module.main) module.main(module.library.get(), DLL_PROCESS_DETACH, nullptr);
    it = cache.byRealPath.erase(it);
    ++cache.unloads;
  }
}
