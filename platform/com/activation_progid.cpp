// ProgIDs: HKCR\<progid>\CLSID names the class; a version-independent ProgID
// may instead name its current version through CurVer.
#include <string>

#include "platform/com/activation.h"
#include "platform/com/activation_kept.h"

namespace {

// A ProgID is one key name: a backslash would reach some other key.
bool IsKeyName(const std::u16string& name) {
  return !name.empty() && name.find(u'\\') == std::u16string::npos;
}

bool ReadProgIdValue(const std::u16string& progid, const char16_t* leaf, std::u16string* value) {
  return IsKeyName(progid) && qp::com::ReadClassesRootDefault(progid + u"\\" + leaf, value);
}

HRESULT LookUp(const std::u16string& name, CLSID* clsid) {
  std::u16string text;
  if (!ReadProgIdValue(name, u"CLSID", &text)) {
    // CurVer is followed once; the version it names must carry the CLSID.
    std::u16string current;
    if (!ReadProgIdValue(name, u"CurVer", &current) || !ReadProgIdValue(current, u"CLSID", &text))
      return CO_E_CLASSSTRING;
  }
  return FAILED(CLSIDFromString(text.c_str(), clsid)) ? CO_E_CLASSSTRING : S_OK;
}

// Hosts name their classes by ProgID once per object: kept like the class's
// module. Never destroyed: activation may run in exit handlers.
qp::com::KeptByGeneration<std::u16string, CLSID>& Cache() {
  static auto* cache = new qp::com::KeptByGeneration<std::u16string, CLSID>;
  return *cache;
}

}  // namespace

extern "C" {

COMRT_API HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid) {
  if (!progid || !clsid) return E_INVALIDARG;
  CLSID found;
  const HRESULT hr = Cache().Get(progid, &found, LookUp);
  if (SUCCEEDED(hr)) *clsid = found;
  return hr;
}

COMRT_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid) {
  if (!progid) return E_INVALIDARG;
  *progid = nullptr;
  std::u16string text;
  if (!qp::com::ReadClassesRootDefault(qp::com::ClassSubkey(clsid, u"ProgID"), &text))
    return REGDB_E_CLASSNOTREG;
  const size_t bytes = (text.size() + 1) * sizeof(OLECHAR);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), bytes);
  *progid = copy;
  return S_OK;
}

}
