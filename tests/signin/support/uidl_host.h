// What the UIDL tests make as a host would: the module registered, COM on
// the test's thread, server settings, listings, and the file read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace qp::test {

// The file as python3's csv module reads it: one line per row, fields
// joined by "|".
inline std::string CsvRows(const std::string& path) {
  std::string out;
  // The path is passed as an argument and so needs no quoting inside the snippet; newline=''
  // leaves line ends to the csv module, which handles those inside quoted fields.
  const int status = RunProgram({"/usr/bin/python3", "-c",
                                 "import csv,sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    for row in csv.reader(f):\n"
                                 "        print('|'.join(row))\n",
                                 path},
                                "", &out);
  EXPECT_EQ(status, 0);
  return out;
}

// Base fixture that loads and registers the module and runs each test in a single-threaded
// apartment. A derived fixture calls this SetUp before making objects, and releases its COM
// pointers before calling this TearDown, which ends COM on the thread.
class UidlHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.ok());
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  // A failed creation is recorded but does not stop the test, so fixtures assert the returned
  // pointer before they use it.
  template <class Itf>
  static qp::frame::ComPtr<Itf> Make(REFCLSID clsid, REFIID iid) {
    qp::frame::ComPtr<Itf> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, object.put_void()), S_OK);
    return object;
  }
  // An input BSTR stays the caller's under COM's rules, so it is freed here once the setter
  // returns.
  static void PutText(IMailServer* object, HRESULT (STDMETHODCALLTYPE IMailServer::*put)(BSTR), const char* text) {
    BSTR value = SysAllocString(U16(text).c_str());
    (object->*put)(value);
    SysFreeString(value);
  }
  static qp::frame::ComPtr<IMailServer> Server(const char* name, const char* user, LONG protocol) {
    auto server = Make<IMailServer>(CLSID_MailServer, IID_IMailServer);
    PutText(server.get(), &IMailServer::put_Server, name);
    PutText(server.get(), &IMailServer::put_User, user);
    server->put_Protocol(protocol);
    return server;
  }
  static qp::frame::ComPtr<IMailInfo> Info(const char* uidl) {
    auto info = Make<IMailInfo>(CLSID_MailInfo, IID_IMailInfo);
    BSTR value = SysAllocString(U16(uidl).c_str());
    info->put_UIDL(value);
    SysFreeString(value);
    return info;
  }
  static qp::frame::ComPtr<IMailInfoCollection> Listing(const std::vector<const char*>& uidls) {
    auto infos = Make<IMailInfoCollection>(CLSID_MailInfoCollection, IID_IMailInfoCollection);
    // The temporary pointer lives to the end of the statement, which keeps the object alive
    // throughout Add.
    for (const char* uidl : uidls) infos->Add(Info(uidl).get());
    return infos;
  }
  static std::string TakeText(BSTR text) {
    // The length comes from the BSTR itself, so a text with embedded null characters is returned
    // whole.
    std::string out = text ? U8(std::u16string(text, SysStringLen(text))) : "(null)";
    SysFreeString(text);
    return out;
  }
  static std::string FileNameOf(IUIDLItem* item) {
    BSTR text = nullptr;
    item->get_FileName(&text);
    return TakeText(text);
  }
  // Destroyed with the fixture, after TearDown has ended COM.
  LoadedModule module_;
};

}  // namespace qp::test
