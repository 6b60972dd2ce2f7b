// Registry writes the activation tests use to register classes and ProgIDs
// by hand, machine-wide (through HKEY_CLASSES_ROOT) or for the current user.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/com/oleauto.h"
#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

namespace qp::test {

struct ClassesRoot {
  HKEY key;
  const char16_t* prefix;
};
inline const ClassesRoot kMachineClasses{HKEY_CLASSES_ROOT, u""};
inline const ClassesRoot kUserClasses{HKEY_CURRENT_USER, u"Software\\Classes\\"};

inline std::u16string GuidText(REFGUID guid) {
  OLECHAR text[39] = {};
  StringFromGUID2(guid, text, 39);
  return text;
}

// Creates root\subkey; sets its default value unless value is null.
inline void SetDefault(const ClassesRoot& root, const std::u16string& subkey, const char16_t* value) {
  std::u16string path = root.prefix + subkey;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root.key, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << U8(path);
  if (value) {
    const DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(value) + 1) * 2);
    EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

inline void RegisterServer(const ClassesRoot& root, REFCLSID clsid, const std::string& path) {
  SetDefault(root, u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32", U16(path.c_str()).c_str());
}

}  // namespace qp::test
