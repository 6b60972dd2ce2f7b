// Runs a parsed .rgs script against the registry: registration creates what
// it describes, removal takes back what is not NoRemove, deepest first.
#include "platform/registry/registrar.h"

#include <memory>

#include "platform/registry/rgs_script.h"

namespace qp::registry {
namespace {

// A script that does not parse: the data handed to the registrar is invalid.

struct KeyCloser {
  void operator()(RegKeyObject* key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<RegKeyObject, KeyCloser>;

LONG SetData(HKEY key, const std::u16string& name, const RgsData& data) {
  if (data.type == REG_DWORD) {
    return RegSetValueExW(key, name.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data.number), sizeof data.number);
  }
  const DWORD bytes = static_cast<DWORD>((data.text.size() + 1) * sizeof(char16_t));
  return RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(data.text.c_str()), bytes);
}

// Removal steps treat "already gone" as done.
LONG Gone(LONG rc) { return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc; }

LONG Register(HKEY parent, const RgsItem& item) {
  if (item.isValue) return SetData(parent, item.name, *item.data);
  if (item.deleteKey) return Gone(RegDeleteTreeW(parent, item.name.c_str()));
  if (item.forceRemove) {
    if (LONG rc = Gone(RegDeleteTreeW(parent, item.name.c_str())); rc != ERROR_SUCCESS) return rc;
  }
  HKEY raw = nullptr;
  LONG rc = RegCreateKeyExW(parent, item.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &raw, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  Key key(raw);
  if (item.data) rc = SetData(key.get(), u"", *item.data);
  for (const RgsItem& child : item.children) {
    if (rc != ERROR_SUCCESS) break;
    rc = Register(key.get(), child);
  }
  return rc;
}

// True when the key holds nothing but, at most, the default value the
// script itself gave it.
bool HoldsOnlyScriptContent(HKEY key, bool scriptDefault) {
  DWORD chars = 0;
  char16_t name[1];
  if (RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
      ERROR_NO_MORE_ITEMS) {
    return false;
  }
  for (DWORD index = 0;; ++index) {
    chars = 1;
    LONG rc = RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc != ERROR_SUCCESS || !scriptDefault || chars != 0) return false;  // a named value
  }
}

LONG Unregister(HKEY parent, const RgsItem& item) {
  if (item.isValue) return Gone(RegDeleteValueW(parent, item.name.c_str()));
  if (item.deleteKey) return ERROR_SUCCESS;  // removed at registration already
  if (item.forceRemove && !item.noRemove) return Gone(RegDeleteTreeW(parent, item.name.c_str()));
  HKEY raw = nullptr;
  LONG rc = RegOpenKeyExW(parent, item.name.c_str(), 0, KEY_ALL_ACCESS, &raw);
  if (rc != ERROR_SUCCESS) return Gone(rc);
  Key key(raw);
  for (const RgsItem& child : item.children) {
    if (rc = Unregister(key.get(), child); rc != ERROR_SUCCESS) return rc;
  }
  // A key that still holds what others put there stays, as it is.
  if (item.noRemove || !HoldsOnlyScriptContent(key.get(), item.data.has_value()))
    return ERROR_SUCCESS;
  key.reset();
  return Gone(RegDeleteKeyW(parent, item.name.c_str()));
}

}  // namespace

HRESULT RunRegistrarScript(std::u16string_view script, bool install,
                           const Replacements& replacements) {
  std::vector<RgsRoot> roots;
  if (!ParseRgs(script, replacements, &roots)) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  for (const RgsRoot& root : roots) {
    for (const RgsItem& item : root.items) {
      LONG rc = install ? Register(root.key, item) : Unregister(root.key, item);
      if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    }
  }
  return S_OK;
}

}  // namespace qp::registry
