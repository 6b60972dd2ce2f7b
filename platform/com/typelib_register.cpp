// Registration of type libraries: TypeLib\{LIBID}\<version> with the module
// path per locale and platform, and Interface\{IID} for every dual and
// dispatch interface so they are marshalled by the automation marshaller.
// Machine-wide entries go to HKLM\Software\Classes, per-user ones to
// HKCU\Software\Classes; lookups read the merged HKCR.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/typelib.h"
#include "platform/registry/registry.h"

namespace {

// Writes and removes the registry entries of a type library and finds the library's file again
// from them. Register reads the identity from the ITypeLib, writes the version subtree key by key
// and then visits each type info; Unregister takes the same subtree down from its leaf upwards.
// QueryPathOfRegTypeLib picks a version, then a locale, and returns the stored path, which
// LoadRegTypeLib hands to the loader. Writing, removal and lookup build key names with the same
// GuidText, Hex and Version helpers, so a change of spelling affects all three. Registry codes
// travel as LONG and become an HRESULT in Register and Unregister.
constexpr const char16_t* kClasses = u"Software\\Classes";
// Name of the leaf key that holds the module path. Register, Unregister and the lookup share it,
// so a new value would leave existing entries unfound.
constexpr const char16_t* kPlatform = u"linux64";

// Owns one registry handle and closes it on scope exit, which lets the functions below return
// early at any step. Copying is deleted because two owners would close the same handle twice.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // Hands the raw slot to an open or create call. It doesn't close a handle already held, so use
  // it once on a fresh Key.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Receives a BSTR from an [out] parameter and frees it at scope exit. str() goes by the stored
// length and turns null into an empty string, so a GetDocumentation call that delivers nothing
// reads as no text.
class Bstr {
 public:
  ~Bstr() { SysFreeString(text_); }
  BSTR* out() { return &text_; }
  std::u16string str() const { return text_ ? std::u16string(text_, SysStringLen(text_)) : std::u16string(); }

 private:
  BSTR text_ = nullptr;
};

std::u16string GuidText(REFGUID guid) {
  // The braced text form takes 38 characters plus the terminator, so 40 is enough.
  OLECHAR buf[40] = {};
  StringFromGUID2(guid, buf, 40);
  return buf;
}

std::u16string Hex(unsigned value) {
  static const char16_t digits[] = u"0123456789abcdef";
  std::u16string out;
  // The loop body runs before the test so that 0 gives "0" instead of an empty key name. Digits
  // are put in front as they come off the low end: 0x409 yields 9, then 09, then 409.
  do {
    out.insert(out.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value);
  return out;
}

// Both parts are hexadecimal, so version 1.10 becomes the key name "1.a". FindVersion reads them
// back with the same base.
std::u16string Version(WORD major, WORD minor) { return Hex(major) + u"." + Hex(minor); }

// Folds ASCII letters only, which covers GUID text, hex versions and the fixed key names compared
// here. Registry names ignore case, so an entry written with other letter case must still match.
bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
    char16_t y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
    if (x != y) return false;
  }
  return true;
}

LONG SetString(HKEY key, const char16_t* name, const std::u16string& value) {
  // The size is in bytes and includes the terminator: "1.0" is four units, hence 8 bytes. A null
  // name addresses the key's default value.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

// Creates parent\path and sets its default value.
LONG WriteKey(HKEY parent, const std::u16string& path, const std::u16string& value) {
  Key key;
  // An existing key is opened instead, so registering again overwrites the value. Callers also
  // pass paths whose middle keys were not written before, such as the locale above the platform
  // key, and rely on them being created here.
  LONG rc = RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                            key.out(), nullptr);
  return rc == ERROR_SUCCESS ? SetString(key.get(), nullptr, value) : rc;
}

// Reads one REG_SZ value below key. On failure *value keeps its old content, and a value of
// another type counts as a failure.
bool ReadString(HKEY key, const char16_t* subkey, const char16_t* name, std::u16string* value) {
  Key sub;
  if (RegOpenKeyExW(key, subkey, 0, KEY_READ, sub.out()) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  // The first query has no buffer and fetches just the type and the size in bytes, from which the
  // buffer is made.
  if (RegQueryValueExW(sub.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
    return false;
  }
  std::u16string buf(size / sizeof(char16_t) + 1, u'\0');
  if (RegQueryValueExW(sub.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  // size now holds the bytes actually read. Stored terminators are counted in it, so they are
  // stripped afterwards to keep them out of comparisons and paths.
  buf.resize(size / sizeof(char16_t));
  while (!buf.empty() && buf.back() == u'\0') buf.pop_back();
  *value = buf;
  return true;
}

// Takes a snapshot of the names, so that callers can delete subkeys afterwards without shifting
// the index of a running enumeration. Any error ends the list, including the normal end of the
// keys.
std::vector<std::u16string> SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    // The call overwrites chars with the length of the name, so it has to be reset to the full
    // capacity on each round.
    DWORD chars = 256;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, chars);
  }
  return names;
}

std::u16string Directory(const std::u16string& path) {
  size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// Writes the Interface key for one type info. A type that doesn't qualify returns ERROR_SUCCESS,
// so the loop in Register goes on; a failed GetTypeAttr returns an error and stops it.
LONG WriteInterface(HKEY classes, ITypeInfo* info, const std::u16string& libid) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return ERROR_INVALID_PARAMETER;
  bool automation = attr->typekind == TKIND_DISPATCH ||
                    (attr->typekind == TKIND_INTERFACE && (attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)));
  // The key text is built before ReleaseTypeAttr because attr must not be read after that call.
  std::u16string key = u"Interface\\" + GuidText(attr->guid);
  info->ReleaseTypeAttr(attr);
  if (!automation) return ERROR_SUCCESS;
  Bstr name;
  info->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr);
  LONG rc = WriteKey(classes, key, name.str());
  if (rc == ERROR_SUCCESS) rc = WriteKey(classes, key + u"\\ProxyStubClsid32", GuidText(CLSID_PSOAInterface));
  if (rc == ERROR_SUCCESS) rc = WriteKey(classes, key + u"\\TypeLib", libid);
  if (rc != ERROR_SUCCESS) return rc;
  Key typelib;
  // WriteKey has closed its handle, so the key is opened again to add a named value beside the
  // default one. RemoveInterfaces reads both values to find the owner.
  rc = RegOpenKeyExW(classes, (key + u"\\TypeLib").c_str(), 0, KEY_WRITE, typelib.out());
  return rc == ERROR_SUCCESS ? SetString(typelib.get(), u"Version", u"1.0") : rc;
}

// Does the work for both roots. The first registry error skips the remaining writes and is
// reported as TYPE_E_REGISTRYACCESS; keys written up to then stay in place.
HRESULT Register(HKEY root, ITypeLib* lib, LPCOLESTR path, LPCOLESTR helpDir) {
  if (!lib || !path || !*path) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = lib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  // Everything needed from attr is copied into strings before ReleaseTLibAttr gives it back.
  const std::u16string libid = GuidText(attr->guid);
  const std::u16string base = u"TypeLib\\" + libid + u"\\" + Version(attr->wMajorVerNum, attr->wMinorVerNum);
  const std::u16string lcid = Hex(attr->lcid);
  // The flags are stored in decimal, unlike the hex version and locale. The digits are ASCII, so
  // widening them character by character is enough.
  const std::string decimal = std::to_string(attr->wLibFlags);
  const std::u16string flags(decimal.begin(), decimal.end());
  lib->ReleaseTLibAttr(attr);
  Bstr name, doc;
  lib->GetDocumentation(-1, name.out(), doc.out(), nullptr, nullptr);

  Key classes;
  LONG rc = RegCreateKeyExW(root, kClasses, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            classes.out(), nullptr);
  const std::u16string file(path);
  if (rc == ERROR_SUCCESS) rc = WriteKey(classes.get(), base, doc.str().empty() ? name.str() : doc.str());
  if (rc == ERROR_SUCCESS) rc = WriteKey(classes.get(), base + u"\\FLAGS", flags);
  // Only a null helpDir falls back to the directory of the module; an empty string is written as
  // given.
  if (rc == ERROR_SUCCESS) rc = WriteKey(classes.get(), base + u"\\HELPDIR", helpDir ? helpDir : Directory(file));
  if (rc == ERROR_SUCCESS) rc = WriteKey(classes.get(), base + u"\\" + lcid + u"\\" + kPlatform, file);
  for (UINT i = 0; rc == ERROR_SUCCESS && i < lib->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    // A type info that can't be fetched is passed over, whereas a failed registry write ends the
    // loop through rc.
    if (FAILED(lib->GetTypeInfo(i, &info))) continue;
    rc = WriteInterface(classes.get(), info, libid);
    info->Release();
  }
  return rc == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

// For removal, a key that was never there is as good as one just deleted. This lets Unregister run
// again after a partial removal.
bool Gone(LONG rc) { return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND; }

// Tells whether path still has a subkey other than the ignored names. A key that can't be opened
// counts as having none.
bool HasSubkeys(HKEY parent, const std::u16string& path, std::initializer_list<std::u16string_view> ignore = {}) {
  Key key;
  if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) return false;
  for (const std::u16string& name : SubkeyNames(key.get())) {
    bool ignored = false;
    for (std::u16string_view skip : ignore) ignored = ignored || SameText(name, skip);
    if (!ignored) return true;
  }
  return false;
}

// Removes every Interface key that names this library and version.
LONG RemoveInterfaces(HKEY classes, const std::u16string& libid, const std::u16string& version) {
  Key interfaces;
  LONG rc = RegOpenKeyExW(classes, u"Interface", 0, KEY_READ, interfaces.out());
  if (rc != ERROR_SUCCESS) return Gone(rc) ? ERROR_SUCCESS : rc;
  // Matches are collected first and deleted in a second loop, so the scan is finished before the
  // Interface key changes.
  std::vector<std::u16string> doomed;
  for (const std::u16string& iid : SubkeyNames(interfaces.get())) {
    std::u16string owner, owned;
    std::u16string sub = iid + u"\\TypeLib";
    // The library id has to match. The version is compared only when the entry carries one, so an
    // entry without it is removed on the id alone.
    if (ReadString(interfaces.get(), sub.c_str(), nullptr, &owner) && SameText(owner, libid) &&
        (!ReadString(interfaces.get(), sub.c_str(), u"Version", &owned) || SameText(owned, version))) {
      doomed.push_back(iid);
    }
  }
  for (const std::u16string& iid : doomed) {
    rc = RegDeleteTreeW(interfaces.get(), iid.c_str());
    if (!Gone(rc)) return rc;
  }
  return ERROR_SUCCESS;
}

// Deletes path once nothing but ignored subkeys is left. Finding others in use is not an error and
// returns ERROR_SUCCESS too.
LONG RemoveIfEmpty(HKEY parent, const std::u16string& path, std::initializer_list<std::u16string_view> ignore = {}) {
  if (HasSubkeys(parent, path, ignore)) return ERROR_SUCCESS;
  LONG rc = RegDeleteTreeW(parent, path.c_str());
  return Gone(rc) ? ERROR_SUCCESS : rc;
}

// Removes one platform entry and then each parent level that has become empty. With locales 0 and
// 409 registered, removing 409 leaves the version and its interfaces alone; removing 0 afterwards
// clears them as well.
HRESULT Unregister(HKEY root, REFGUID libID, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  if (syskind != SYS_WIN64) return E_INVALIDARG;
  Key classes;
  LONG rc = RegOpenKeyExW(root, kClasses, 0, KEY_ALL_ACCESS, classes.out());
  // Without a Classes key nothing can be registered under this root, so there is nothing left to
  // do.
  if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
  if (rc != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
  const std::u16string libid = GuidText(libID);
  const std::u16string lib = u"TypeLib\\" + libid;
  const std::u16string version = lib + u"\\" + Version(major, minor);
  const std::u16string locale = version + u"\\" + Hex(lcid);
  rc = RegDeleteTreeW(classes.get(), (locale + u"\\" + kPlatform).c_str());
  if (Gone(rc)) rc = RemoveIfEmpty(classes.get(), locale);
  // The interfaces go with the last platform and locale of this version.
  if (Gone(rc) && !HasSubkeys(classes.get(), version, {u"FLAGS", u"HELPDIR"})) {
    // Interfaces go before the version key. If this step fails, the version key remains and a
    // repeated call gets here again.
    rc = RemoveInterfaces(classes.get(), libid, Version(major, minor));
    if (Gone(rc)) rc = RegDeleteTreeW(classes.get(), version.c_str());
    // The library key stays while another version is registered below it.
    if (Gone(rc)) rc = RemoveIfEmpty(classes.get(), lib);
  }
  return Gone(rc) ? S_OK : TYPE_E_REGISTRYACCESS;
}

// The registered version with this major number and the highest minor not below minor.
bool FindVersion(HKEY lib, WORD major, WORD minor, std::u16string* found) {
  // -1 lies below every minor number, so a registered minor of 0 can still win.
  int best = -1;
  for (const std::u16string& name : SubkeyNames(lib)) {
    std::string text(name.begin(), name.end());
    unsigned maj = 0, min = 0;
    char dot = 0;
    // Names that don't read as hex, dot, hex are skipped. Given 1.0, 1.3 and 1.a, a request for
    // 1.2 selects 1.a, because a is 10.
    if (std::sscanf(text.c_str(), "%x%c%x", &maj, &dot, &min) != 3 || dot != '.') continue;
    if (maj == major && min >= minor && static_cast<int>(min) > best) {
      best = static_cast<int>(min);
      *found = name;
    }
  }
  return best >= 0;
}

}  // namespace

extern "C" {

COMRT_API HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  return Register(HKEY_LOCAL_MACHINE, ptlib, szFullPath, szHelpDir);
}

COMRT_API HRESULT RegisterTypeLibForUser(ITypeLib* ptlib, OLECHAR* szFullPath, OLECHAR* szHelpDir) {
  return Register(HKEY_CURRENT_USER, ptlib, szFullPath, szHelpDir);
}

COMRT_API HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
  return Unregister(HKEY_LOCAL_MACHINE, libID, wVerMajor, wVerMinor, lcid, syskind);
}

COMRT_API HRESULT UnRegisterTypeLibForUser(REFGUID libID, WORD wMajorVerNum, WORD wMinorVerNum, LCID lcid,
                                           SYSKIND syskind) {
  return Unregister(HKEY_CURRENT_USER, libID, wMajorVerNum, wMinorVerNum, lcid, syskind);
}

// Returns the path as a new BSTR that the caller frees. The output is nulled before the lookup, so
// failures leave null there.
COMRT_API HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid,
                                        BSTR* lpbstrPathName) {
  if (!lpbstrPathName) return E_INVALIDARG;
  *lpbstrPathName = nullptr;
  Key lib;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"TypeLib\\" + GuidText(guid)).c_str(), 0, KEY_READ, lib.out()) !=
      ERROR_SUCCESS) {
    return TYPE_E_LIBNOTREGISTERED;
  }
  std::u16string version;
  // The version is settled before the locale. If the chosen version has no entry for any candidate
  // locale, lower versions aren't tried.
  if (!FindVersion(lib.get(), wMaj, wMin, &version)) return TYPE_E_LIBNOTREGISTERED;
  // The exact locale, then its primary language, then the neutral entry.
  for (LCID candidate : {lcid, lcid & 0x3FFu, 0u}) {
    std::u16string path;
    // For lcid 0x409 the keys tried are 409, 9 and 0, each followed by the platform name.
    std::u16string key = version + u"\\" + Hex(candidate) + u"\\" + kPlatform;
    if (ReadString(lib.get(), key.c_str(), nullptr, &path) && !path.empty()) {
      *lpbstrPathName = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
      return *lpbstrPathName ? S_OK : E_OUTOFMEMORY;
    }
  }
  return TYPE_E_LIBNOTREGISTERED;
}

COMRT_API HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib) {
  if (!pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  BSTR path = nullptr;
  HRESULT hr = QueryPathOfRegTypeLib(rguid, wVerMajor, wVerMinor, lcid, &path);
  if (FAILED(hr)) return hr;
  // REGKIND_NONE loads the library without writing it to the registry again.
  hr = LoadTypeLibEx(path, REGKIND_NONE, pptlib);
  SysFreeString(path);
  return hr;
}

}  // extern "C"
