// Where each class's module is, kept as a COM runtime keeps a loaded server:
// while the registry's generation stays the same, an activation costs one
// stat instead of reading both hives, the class key and the module's real
// path. A registration change by any process moves the generation on.
#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/activation.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry_generation.h"

namespace {

constexpr DWORD kErrorModNotFound = 126;

struct ClassLess {
  bool operator()(const CLSID& a, const CLSID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

struct ClassCache {
  std::mutex lock;
  qp::registry::Generation generation;
  std::map<CLSID, std::string, ClassLess> modules;
};

// Never destroyed, like the module cache: activation may run in exit handlers.
ClassCache& Cache() {
  static ClassCache* cache = new ClassCache;
  return *cache;
}

bool Cached(const qp::registry::Generation& now, REFCLSID clsid, std::string* realPath) {
  ClassCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (!(cache.generation == now)) {
    cache.modules.clear();
    cache.generation = now;
    return false;
  }
  auto found = cache.modules.find(clsid);
  if (found == cache.modules.end()) return false;
  *realPath = found->second;
  return true;
}

// Kept only when the registry has not moved on since "seen" was taken, so an
// entry never outlives the registration it was read from.
void Remember(const qp::registry::Generation& seen, REFCLSID clsid, const std::string& realPath) {
  ClassCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (cache.generation == seen) cache.modules[clsid] = realPath;
}

HRESULT LookUp(REFCLSID clsid, std::string* realPath) {
  std::u16string path;
  if (!qp::com::ReadClassesRootDefault(qp::com::ClassSubkey(clsid, u"InprocServer32"), &path))
    return REGDB_E_CLASSNOTREG;
  if (!qp::com::ModuleRealPath(path, realPath)) return HRESULT_FROM_WIN32(kErrorModNotFound);
  return S_OK;
}

}  // namespace

namespace qp::com {

HRESULT ClassModulePath(REFCLSID clsid, std::string* realPath) {
  // An override shows another key as the classes root: never cached.
  if (registry::ClassesRootOverridden()) return LookUp(clsid, realPath);
  const registry::Generation now = registry::CurrentGeneration();
  if (Cached(now, clsid, realPath)) return S_OK;
  HRESULT hr = LookUp(clsid, realPath);
  if (SUCCEEDED(hr)) Remember(now, clsid, *realPath);
  return hr;
}

}  // namespace qp::com
