// Small registry helpers for the registry tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace qp::test {

// Lets a unique_ptr own a key handle. The pointer skips the closer when it is null, so a failed
// open closes nothing.
struct KeyCloser {
  void operator()(RegKeyObject* key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<RegKeyObject, KeyCloser>;

inline Key CreateKey(HKEY root, const char16_t* path, LONG* rc = nullptr) {
  // Starts null, so a call that yields no handle gives an empty Key; rc then tells why.
  HKEY raw = nullptr;
  LONG status = RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, &raw, nullptr);
  if (rc) *rc = status;
  return Key(raw);
}

inline Key OpenKey(HKEY root, const char16_t* path, LONG* rc = nullptr) {
  HKEY raw = nullptr;
  LONG status = RegOpenKeyExW(root, path, 0, KEY_READ, &raw);
  if (rc) *rc = status;
  return Key(raw);
}

// The temporary handle closes at once, and a failure of any kind counts as absent.
inline bool KeyExists(HKEY root, const char16_t* path) { return OpenKey(root, path) != nullptr; }

inline LONG SetString(HKEY root, const char16_t* path, const char16_t* name, std::u16string value) {
  LONG rc = ERROR_SUCCESS;
  // Missing keys on the path are created on the way.
  Key key = CreateKey(root, path, &rc);
  if (rc != ERROR_SUCCESS) return rc;
  // The size counts the terminator: hello gives (5 + 1) * 2 = 12 bytes.
  return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * 2));
}

// The string value, or "<none>" when the key or value cannot be read.
inline std::u16string GetString(HKEY root, const char16_t* path, const char16_t* name) {
  LONG rc = ERROR_SUCCESS;
  // With a null path this reads from the key passed as root.
  Key key = OpenKey(root, path, &rc);
  if (rc != ERROR_SUCCESS) return u"<none>";
  char16_t buffer[512] = {};
  DWORD size = sizeof buffer - 2, type = 0;
  rc = RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  if (rc != ERROR_SUCCESS) return u"<none>";
  return buffer;
}

inline std::vector<std::u16string> SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    // Set again for each key, because the call replaces it with the name's length.
    DWORD chars = 256;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return names;
    names.emplace_back(name, chars);
  }
}

}  // namespace qp::test
