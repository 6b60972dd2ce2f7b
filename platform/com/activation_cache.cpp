// Where each class's module is, kept as a COM runtime keeps a loaded server:
// while the registry's generation stays the same, an activation reads a
// mapped counter instead of both hives, the class key and the module's real
// path. A registration change by any process moves the generation on.
#include <cstring>

#include "platform/com/activation.h"
#include "platform/com/activation_kept.h"
#include "platform/core/win_errors.h"

namespace {

constexpr DWORD kErrorModNotFound = 126;

struct ClassLess {
  bool operator()(const CLSID& a, const CLSID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

// Never destroyed, like the module cache: activation may run in exit handlers.
qp::com::KeptByGeneration<CLSID, std::string, ClassLess>& Cache() {
  static auto* cache = new qp::com::KeptByGeneration<CLSID, std::string, ClassLess>;
  return *cache;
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

HRESULT ClassModulePath(REFCLSID clsid, std::string* realPath) { return Cache().Get(clsid, realPath, LookUp); }

}  // namespace qp::com
