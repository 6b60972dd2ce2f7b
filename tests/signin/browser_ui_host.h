// What the browser tests set up as a host would: the module registered, a
// BrowserUi object, and the registry entries of an installed browser.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "QuillpostObj.h"
#include "frame/owned_bstr.h"
#include "platform/registry/registry.h"
#include "tests/signin/support/uidl_host.h"

namespace qp::test {

constexpr char16_t kBrowserVersionKey[] = u"SOFTWARE\\Microsoft\\Internet Explorer";
constexpr char16_t kBrowserPathKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";

// Writes one value of a key below HKEY_LOCAL_MACHINE as the given bytes.
inline void SetMachineValue(const char16_t* key, const char16_t* name, DWORD type, const std::string& bytes) {
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(opened, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(opened);
}

// A text value's bytes: UTF-16 with its terminator.
inline std::string TextBytes(const char* utf8) {
  std::u16string text = U16(utf8);
  text.push_back(u'\0');
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

inline void RegisterBrowser(const std::string& program) {
  SetMachineValue(kBrowserPathKey, nullptr, REG_SZ, TextBytes(program.c_str()));
}

class BrowserUiHost : public UidlHost {
 protected:
  void SetUp() override {
    UidlHost::SetUp();
    ui_ = Make<IBrowserUi>(CLSID_BrowserUi, IID_IBrowserUi);
    ASSERT_TRUE(ui_);
  }
  void TearDown() override {
    ui_.Reset();
    UidlHost::TearDown();
  }
  // OpenIE with the URL (null for none); its result.
  VARIANT_BOOL OpenIE(const char* url, VARIANT_BOOL isPrivate) {
    qp::frame::OwnedBstr text;
    if (url) text.Assign(U16(url).c_str());
    VARIANT_BOOL opened = 7;
    EXPECT_EQ(ui_->OpenIE(text.get(), isPrivate, &opened), S_OK);
    return opened;
  }
  VARIANT_BOOL IsPrivateClosed() {
    VARIANT_BOOL closed = 7;
    EXPECT_EQ(ui_->IsPrivateIEClosed(&closed), S_OK);
    return closed;
  }
  void CloseByTitle(const char* title, LONG timeoutMs) {
    qp::frame::OwnedBstr text;
    text.Assign(U16(title).c_str());
    EXPECT_EQ(ui_->CloseBrowserByTitleEx(text.get(), timeoutMs), S_OK);
  }
  qp::frame::ComPtr<IBrowserUi> ui_;
};

}  // namespace qp::test
