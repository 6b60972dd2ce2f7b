/*
 * Both entry functions first open two scopes, one for the thread's locale and one for the per-user
 * redirect of HKEY_CLASSES_ROOT, and every later step runs inside them. Registry entries go
 * through RunScript, which widens an embedded UTF-8 script and hands it to the registrar with the
 * APPID and MODULE replacements. The type library has its own pair of helpers, which take the
 * per-user choice as an argument.
 */
#include "frame/registration.h"

#include <string>

#include "frame/module.h"
#include "platform/com/typelib.h"
#include "platform/registry/registrar.h"
#include "platform/sys/codepage.h"

namespace qp::frame {
namespace {

// RunScript returns this for an id without a script; as an HRESULT it becomes 0x80070716.
constexpr DWORD kErrorResourceNameNotFound = 1814;

// Registration runs in the system default locale, whatever the caller's.
class SystemLocaleScope {
 public:
  // The initialiser reads the caller's locale before the body replaces it, so the destructor can
  // put it back.
  SystemLocaleScope() : saved_(sys::GetThreadLocale()) { sys::SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
  ~SystemLocaleScope() { sys::SetThreadLocale(saved_); }
  SystemLocaleScope(const SystemLocaleScope&) = delete;
  SystemLocaleScope& operator=(const SystemLocaleScope&) = delete;

 private:
  LCID saved_;
};

// In per-user mode, sends this thread's HKEY_CLASSES_ROOT to
// HKEY_CURRENT_USER\Software\Classes while it lives.
class PerUserClassesScope {
 public:
  // Without per-user mode the status stays ERROR_SUCCESS and no key is opened, so Status gives
  // S_OK and the destructor does nothing.
  explicit PerUserClassesScope(bool perUser) {
    if (!perUser) return;
    status_ = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Classes", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    // The redirect needs the open key. If either call fails, overridden_ stays false and the
    // destructor leaves the mapping alone.
    if (status_ == ERROR_SUCCESS) status_ = RegOverridePredefKey(HKEY_CLASSES_ROOT, key_);
    overridden_ = status_ == ERROR_SUCCESS;
  }
  // The mapping is restored before its target key is closed. The key is closed even when the
  // redirect itself failed.
  ~PerUserClassesScope() {
    if (overridden_) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    if (key_) RegCloseKey(key_);
  }
  PerUserClassesScope(const PerUserClassesScope&) = delete;
  PerUserClassesScope& operator=(const PerUserClassesScope&) = delete;

  HRESULT Status() const { return HRESULT_FROM_WIN32(static_cast<DWORD>(status_)); }

 private:
  HKEY key_ = nullptr;
  LONG status_ = ERROR_SUCCESS;
  bool overridden_ = false;
};

std::u16string GuidText(const GUID& guid) {
  // A GUID in braces takes 38 characters, 39 with the terminator, so 40 is enough.
  OLECHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// The registrar inserts replacements as literal text, so a path needs no quoting.
registry::Replacements ScriptReplacements(const CQuillpostObjModule& module,
                                          std::u16string_view modulePath) {
  return {{u"APPID", GuidText(module.AppId())}, {u"MODULE", std::u16string(modulePath)}};
}

HRESULT RunScript(int id, bool install, const registry::Replacements& replacements) {
  const char* text = gen::RegistryScript(id);
  if (!text) return HRESULT_FROM_WIN32(kErrorResourceNameNotFound);
  // A length of -1 makes the count include the terminator: the script "abc" gives 4 units, and 3
  // remain after pop_back.
  int units = sys::MultiByteToWideChar(sys::CP_UTF8, 0, text, -1, nullptr, 0);
  if (units <= 0) return E_FAIL;
  std::u16string script(static_cast<size_t>(units), u'\0');
  sys::MultiByteToWideChar(sys::CP_UTF8, 0, text, -1, script.data(), units);
  script.pop_back();  // the terminator
  return registry::RunRegistrarScript(script, install, replacements);
}

HRESULT RegisterTypeLibrary(std::u16string_view modulePath, bool perUser) {
  std::u16string path(modulePath);
  ITypeLib* lib = nullptr;
  // REGKIND_NONE loads the library without registering it, which leaves the choice between user
  // and machine to the next call.
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
  if (FAILED(hr)) return hr;
  // The per-user call takes a non-const path, hence data() on the local copy, which also supplies
  // the terminator a view may lack.
  hr = perUser ? RegisterTypeLibForUser(lib, path.data(), nullptr)
               : RegisterTypeLib(lib, path.c_str(), nullptr);
  lib->Release();
  return hr;
}

HRESULT UnregisterTypeLibrary(const CQuillpostObjModule& module, bool perUser) {
  auto unregister = perUser ? &UnRegisterTypeLibForUser : &UnRegisterTypeLib;
  HRESULT hr = unregister(module.LibId(), module.LibMajor(), module.LibMinor(), 0, SYS_WIN64);
  // Nothing registered is nothing to remove.
  if (hr == TYPE_E_LIBNOTREGISTERED) return S_OK;
  return hr;
}

}  // namespace

HRESULT RegisterModule(CQuillpostObjModule& module, std::u16string_view modulePath) {
  SystemLocaleScope locale;
  PerUserClassesScope classes(module.PerUser());
  // Checked before the first write: without the redirect, a per-user registration would go to the
  // default HKEY_CLASSES_ROOT.
  if (FAILED(classes.Status())) return classes.Status();
  const registry::Replacements replacements = ScriptReplacements(module, modulePath);
  HRESULT hr = RunScript(gen::kAppIdScript, true, replacements);
  if (FAILED(hr)) return hr;
  for (const ObjectMapEntry& entry : module.ObjectMap()) {
    hr = RunScript(entry.scriptId, true, replacements);
    if (FAILED(hr)) return hr;
    // No class declares component categories.
  }
  return RegisterTypeLibrary(modulePath, module.PerUser());
}

HRESULT UnregisterModule(CQuillpostObjModule& module, std::u16string_view modulePath) {
  SystemLocaleScope locale;
  PerUserClassesScope classes(module.PerUser());
  if (FAILED(classes.Status())) return classes.Status();
  const registry::Replacements replacements = ScriptReplacements(module, modulePath);
  for (const ObjectMapEntry& entry : module.ObjectMap()) {
    HRESULT hr = RunScript(entry.scriptId, false, replacements);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = UnregisterTypeLibrary(module, module.PerUser());
  if (FAILED(hr)) return hr;
  // Reached only once all class scripts and the type library are gone, so a failure earlier leaves
  // the AppID entry in place.
  return RunScript(gen::kAppIdScript, false, replacements);
}

}  // namespace qp::frame
