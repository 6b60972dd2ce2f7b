// Each class's loaded module, kept as a COM runtime keeps a loaded server:
// while the registry's generation stays the same, an activation reads a
// mapped counter instead of both hives, the class key, the module's real
// path and the module cache. A registration change by any process moves the
// generation on.
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/com/activation.h"
#include "platform/com/activation_kept.h"
#include "platform/core/win_errors.h"

namespace {

constexpr DWORD kErrorModNotFound = 126;

// Any strict order will do: two words compared in place of a call to memcmp.
struct ClassLess {
  static std::pair<uint64_t, uint64_t> Words(const CLSID& id) {
    uint64_t words[2];
    std::memcpy(words, &id, sizeof words);
    return {words[0], words[1]};
  }
  bool operator()(const CLSID& a, const CLSID& b) const { return Words(a) < Words(b); }
};

// Never destroyed, like the module cache: activation may run in exit handlers.
qp::com::KeptByGeneration<CLSID, qp::com::ModuleTicket, ClassLess>& Cache() {
  static auto* cache = new qp::com::KeptByGeneration<CLSID, qp::com::ModuleTicket, ClassLess>;
  return *cache;
}

HRESULT LookUp(REFCLSID clsid, qp::com::ModuleTicket* module) {
  std::u16string path;
  if (!qp::com::ReadClassesRootDefault(qp::com::ClassSubkey(clsid, u"InprocServer32"), &path))
    return REGDB_E_CLASSNOTREG;
  std::string realPath;
  if (!qp::com::ModuleRealPath(path, &realPath)) return HRESULT_FROM_WIN32(kErrorModNotFound);
  return qp::com::LoadModule(realPath, module);
}

}  // namespace

namespace qp::com {

HRESULT ClassModule(REFCLSID clsid, bool fresh, ModuleTicket* module) {
  return fresh ? Cache().Fresh(clsid, module, LookUp) : Cache().Get(clsid, module, LookUp);
}

}  // namespace qp::com
