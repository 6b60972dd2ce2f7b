// The system ANSI code page comes from the registry when it names a page.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "platform/sys/codepage.h"

namespace qp::sys {
namespace {

constexpr const char16_t* kNlsKey = u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";

// The test process has a fresh platform home of its own, so its HKLM must
// open; a hive that cannot be read is a fault of the registry.
void ExpectRegistryReadable() {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM", 0, KEY_READ, &key);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  EXPECT_TRUE(rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) << "HKLM\\SYSTEM: error " << rc;
}

void WriteAcp(const std::u16string& text, DWORD type = REG_SZ) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kNlsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"ACP", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(AnsiCodePage, ReadFromRegistry) {
  ExpectRegistryReadable();
  EXPECT_EQ(GetACP(), 1252u);  // no value yet
  struct Case {
    std::u16string text;
    DWORD type;
    UINT acp;
  };
  const Case cases[] = {
      {u"1251", REG_SZ, 1251},  {u"932", REG_SZ, 932},   {u"65001", REG_SZ, 65001},
      {u"1200", REG_SZ, 1252},  {u"12345", REG_SZ, 1252}, {u"abc", REG_SZ, 1252},
      {u"", REG_SZ, 1252},      {u"1251", REG_EXPAND_SZ, 1252},
  };
  for (const Case& c : cases) {
    WriteAcp(c.text, c.type);
    SetACPForTesting(0);  // read the setting again
    EXPECT_EQ(GetACP(), c.acp) << c.acp;
  }
  WriteAcp(u"1250");
  SetACPForTesting(0);
  EXPECT_EQ(GetThreadACP(), 1250u);
  // Read once, like a setting taken at start-up.
  WriteAcp(u"1251");
  EXPECT_EQ(GetACP(), 1250u);
}

}  // namespace
}  // namespace qp::sys
