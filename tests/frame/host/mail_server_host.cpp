// A host of the component: registers the built module into this test's
// platform home, creates MailServer by ProgID and drives it early-bound and
// by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "QuillpostObj.h"
#include "platform/com/activation.h"
#include "platform/com/module.h"
#include "platform/com/typelib.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::U16;
using qp::test::U8;

// Acts as a host of the component: registers it, finds the class by ProgID, creates the object and
// calls it through its interface or by name. The fixture enters an apartment before each test and
// releases server_ before leaving it. Registration is left to the tests, because one of them needs
// a home where nothing is registered. Put and Get look the member up through IdOf on each call.
// The two driving tests set the same values in different ways and must end with the same
// description.
std::string BinaryDir() {
  const char* dir = std::getenv("QP_BINARY_DIR");
  return dir ? dir : "";
}

std::string ModuleFile() { return BinaryDir() + "/QuillpostObj.so"; }

// Registers with the command-line tool, as an installer would.
void RegisterWithTool(const char* extra = nullptr) {
  std::vector<std::string> argv = {BinaryDir() + "/tools/qp-regsvr"};
  if (extra) argv.push_back(extra);
  argv.push_back(ModuleFile());
  std::string out;
  // A failed ASSERT leaves only this helper, so the calling test still goes on to its next step.
  ASSERT_EQ(qp::test::RunProgram(argv, "", &out), 0) << out;
}

// Registers by calling the module's own export.
void RegisterInProcess() {
  // RTLD_NOW makes an unresolved symbol fail here and not at a later call, and RTLD_LOCAL keeps
  // the module's symbols out of the test's own.
  void* module = dlopen(ModuleFile().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg(), S_OK);
  // The module can be closed at once, because what it registered stays after the handle is gone.
  dlclose(module);
}

class Host : public testing::Test {
 protected:
  // S_FALSE would mean the thread was already initialised by an earlier test, so only S_OK will
  // do.
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
  void TearDown() override {
    // The object has to go first: leaving the apartment may unload the module that holds the code
    // of Release.
    if (server_) server_->Release();
    CoUninitialize();
  }

  // Passes a failed lookup or creation back as a status. It overwrites server_ without releasing
  // it, so a test that creates a second object must release the first.
  HRESULT CreateByProgId() {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(u"QuillpostObj.MailServer", &clsid);
    if (FAILED(hr)) return hr;
    EXPECT_EQ(clsid, CLSID_MailServer);
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IMailServer, reinterpret_cast<void**>(&server_));
  }

  DISPID IdOf(const char* name, HRESULT expected = S_OK) {
    // GetIDsOfNames takes writable text, so the name is copied into a local string that lives
    // through the call.
    std::u16string wide = U16(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = 12345;
    EXPECT_EQ(server_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), expected) << name;
    return id;
  }

  HRESULT Put(const char* name, VARIANT value) {
    // A property put passes its value as a named argument with this reserved id, hence one
    // argument and one named argument in the counts.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return server_->Invoke(IdOf(name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                           nullptr, nullptr);
  }

  // The caller owns the result and must free its text or clear it. A method that returns a value
  // needs DISPATCH_METHOD in flags.
  VARIANT Get(const char* name, WORD flags = DISPATCH_PROPERTYGET) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(server_->Invoke(IdOf(name), IID_NULL, LOCALE_USER_DEFAULT, flags, &none, &result, nullptr, nullptr),
              S_OK)
        << name;
    return result;
  }

  IMailServer* server_ = nullptr;
};

VARIANT Long(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// Port 110 is what is left after -5 is put, and both passwords show as asterisks, so pw and
// proxy-pw must not appear. Lines for members the tests never set, such as SocksProxyPort, show
// the defaults.
const char kDescription[] =
    "Server: mail.example.com\r\nPort: 110\r\nAuthType: AuthLogin\r\nUser: alice\r\nPassword: ******\r\n"
    "SSLConnection: False\r\nSSLType: ConnectSSLAuto\r\nProtocol: Pop3\r\nSocksProxyServer: \r\n"
    "SocksProxyPort: 1080\r\nSocksProxyUser: \r\nSocksProxyPassword: ******\r\nProxyProtocol: Socks5\r\n";

// Takes over the BSTR and frees it, so a string may be passed here only once.
std::string Text(BSTR text) {
  std::string out = U8(std::u16string(text, SysStringLen(text)));
  SysFreeString(text);
  return out;
}

TEST_F(Host, NothingActivatesBeforeRegistration) {
  CLSID clsid{};
  EXPECT_TRUE(FAILED(CLSIDFromProgID(u"QuillpostObj.MailServer", &clsid)));
  void* object = &object;
  EXPECT_EQ(CoCreateInstance(CLSID_MailServer, nullptr, CLSCTX_ALL, IID_IMailServer, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
}

TEST_F(Host, ByNameNeedsTheRegisteredTypeLibrary) {
  RegisterInProcess();
  // Only the type library is removed. The class stays registered, so creation and direct calls
  // still work and the failures below come from the missing library.
  ASSERT_EQ(UnRegisterTypeLib(LIBID_QuillpostObjLib, 1, 0, 0, SYS_WIN64), S_OK);
  ASSERT_EQ(CreateByProgId(), S_OK);
  // Early-bound calls do not need it.
  EXPECT_EQ(server_->put_Port(-5), S_OK);
  LONG port = 0;
  EXPECT_EQ(server_->get_Port(&port), S_OK);
  EXPECT_EQ(port, 110);
  IdOf("Port", TYPE_E_LIBNOTREGISTERED);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The known id is passed directly, so this failure cannot come from the name lookup.
  EXPECT_EQ(server_->Invoke(DISPID_IMailServer_Port, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr,
                            nullptr),
            TYPE_E_LIBNOTREGISTERED);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(server_->GetTypeInfo(0, 0, &info), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(Host, DrivesMailServerEarlyBound) {
  RegisterWithTool();
  ASSERT_EQ(CreateByProgId(), S_OK);
  EXPECT_EQ(server_->put_Port(-5), S_OK);
  LONG port = 0;
  server_->get_Port(&port);
  EXPECT_EQ(port, 110);
  // VARIANT_TRUE is -1, so a raw 1 is accepted with S_OK but reads back as false. The variable ssl
  // starts as true to prove that the getter wrote it.
  EXPECT_EQ(server_->put_SSLConnection(1), S_OK);
  VARIANT_BOOL ssl = VARIANT_TRUE;
  server_->get_SSLConnection(&ssl);
  EXPECT_EQ(ssl, VARIANT_FALSE);
  for (auto [put, text] : {std::pair{&IMailServer::put_Server, u"mail.example.com"},
                           std::pair{&IMailServer::put_User, u"alice"}, std::pair{&IMailServer::put_Password, u"pw"},
                           std::pair{&IMailServer::put_SocksProxyPassword, u"proxy-pw"}}) {
    BSTR value = SysAllocString(text);
    EXPECT_EQ((server_->*put)(value), S_OK);
    // An input string stays the caller's, so it is freed right after the call.
    SysFreeString(value);
  }
  BSTR description = nullptr;
  ASSERT_EQ(server_->ToConversationString(&description), S_OK);
  EXPECT_EQ(Text(description), kDescription);
}

TEST_F(Host, DrivesMailServerByName) {
  RegisterWithTool();
  ASSERT_EQ(CreateByProgId(), S_OK);
  EXPECT_EQ(IdOf("Port"), DISPID_IMailServer_Port);
  EXPECT_EQ(IdOf("sslCONNECTION"), DISPID_IMailServer_SSLConnection) << "names match in any case";

  ASSERT_EQ(Put("Port", Long(-5)), S_OK);
  VARIANT port = Get("Port");
  EXPECT_EQ(port.vt, VT_I4);
  EXPECT_EQ(port.lVal, 110);

  // A boolean whose bits are 1 is not VARIANT_TRUE.
  VARIANT one;
  VariantInit(&one);
  one.vt = VT_BOOL;
  one.boolVal = 1;
  ASSERT_EQ(Put("SSLConnection", one), S_OK);
  VARIANT ssl = Get("SSLConnection");
  EXPECT_EQ(ssl.vt, VT_BOOL);
  EXPECT_EQ(ssl.boolVal, VARIANT_FALSE);

  // A number is coerced to the declared boolean first, which makes 1 true.
  ASSERT_EQ(Put("SSLConnection", Long(1)), S_OK);
  ssl = Get("SSLConnection");
  EXPECT_EQ(ssl.boolVal, VARIANT_TRUE);
  // Puts the setting back to false, which the description below expects.
  ASSERT_EQ(Put("SSLConnection", Long(0)), S_OK);

  for (auto [name, text] : {std::pair{"Server", u"mail.example.com"}, std::pair{"User", u"alice"},
                            std::pair{"Password", u"pw"}, std::pair{"SocksProxyPassword", u"proxy-pw"}}) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    EXPECT_EQ(Put(name, value), S_OK) << name;
    VariantClear(&value);
  }
  VARIANT description = Get("ToConversationString", DISPATCH_METHOD);
  ASSERT_EQ(description.vt, VT_BSTR);
  // Text frees the string inside the variant, so the variant must not be cleared afterwards.
  EXPECT_EQ(Text(description.bstrVal), kDescription);

  VARIANT copy = Get("Copy", DISPATCH_METHOD);
  // Both kinds hold a pointer derived from IUnknown, so punkVal can be read in either case.
  ASSERT_TRUE(copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) << copy.vt;
  IMailServer* copied = nullptr;
  ASSERT_EQ(copy.punkVal->QueryInterface(IID_IMailServer, reinterpret_cast<void**>(&copied)), S_OK);
  BSTR copiedDescription = nullptr;
  copied->ToConversationString(&copiedDescription);
  EXPECT_EQ(Text(copiedDescription), kDescription);
  // QueryInterface added a reference of its own; this drops it, and VariantClear drops the
  // variant's.
  copied->Release();
  VariantClear(&copy);
}

bool ModuleLoaded() {
  // RTLD_NOLOAD gives a handle only if the module is already loaded. That handle counts as a
  // reference, so it is closed at once or the check itself would keep the module loaded.
  void* handle = dlopen(ModuleFile().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

TEST_F(Host, IdleModuleUnloadsAndComesBack) {
  RegisterWithTool();
  ASSERT_EQ(CreateByProgId(), S_OK);
  EXPECT_EQ(IdOf("Port"), DISPID_IMailServer_Port);  // holds the type library too
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ModuleLoaded()) << "an object is alive";
  server_->Release();
  // Cleared so that TearDown does not release the object again if the next creation fails.
  server_ = nullptr;
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ModuleLoaded()) << "nothing keeps the idle module loaded";
  ASSERT_EQ(CreateByProgId(), S_OK);
  EXPECT_EQ(server_->put_Port(25), S_OK);
  EXPECT_EQ(Get("Port").lVal, 25);
}

}  // namespace
