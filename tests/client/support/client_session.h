// A MailClient under test on the test's thread: the module registered, COM
// initialised, the client made with a script host over it, and the server
// settings a test connects with. Header-only so any client test folder can
// use it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QuillpostObj.h"
#include "base/string_convert.h"
#include "client/mail_client.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "tests/client/support/script_host.h"
#include "tests/frame/loaded_module.h"

namespace qp::test {

class ClientSession {
 public:
  ClientSession() = default;
  // A test that returned early still lets the client go before the module.
  ~ClientSession() { Drop(); }
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // Call from SetUp (fatal failures return from it).
  void Open() {
    ASSERT_TRUE(module_.ok());
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    initialised_ = true;
    NewClient();
  }
  // A fresh client (and host) in place of the current one, for tests that
  // connect more than once.
  void NewClient() {
    DropClient();
    ASSERT_EQ(qp::frame::CreateObject<CMailClient>(nullptr, IID_IMailClient, client.put_void()), S_OK);
    impl = static_cast<CMailClient*>(client.get());
    host = std::make_unique<ScriptHost>(client.get());
  }
  // Lets the client go (the host's last reference); COM stays.
  void DropClient() {
    host.reset();
    client.Reset();
    impl = nullptr;
  }
  // Lets the client go and leaves COM.
  void Drop() {
    DropClient();
    if (initialised_) CoUninitialize();
    initialised_ = false;
  }

  // Settings for a server on this machine; with tls, implicit TLS.
  static qp::frame::ComPtr<IMailServer> Settings(const char* server, int port, LONG protocol, bool tls = false) {
    qp::frame::ComPtr<IMailServer> settings;
    EXPECT_EQ(CoCreateInstance(CLSID_MailServer, nullptr, CLSCTX_ALL, IID_IMailServer, settings.put_void()), S_OK);
    if (!settings) return settings;
    ScriptHost put(settings.get());
    put.Put("Server", Text(server));
    put.Put("Port", Long(port));
    put.Put("Protocol", Long(protocol));
    put.Put("User", Text("alice"));
    put.Put("Password", Text("secret"));
    put.Put("SSLConnection", Bool(tls ? VARIANT_TRUE : VARIANT_FALSE));
    return settings;
  }
  HRESULT Connect(IMailServer* settings) { return host->Call("Connect", {Object(settings)}); }

  std::string Description() const {
    BSTR text = nullptr;
    client->get_LastErrorDescription(&text);
    std::string out = text ? BstrToString(text, 65001) : "";
    SysFreeString(text);
    return out;
  }

  qp::frame::ComPtr<IMailClient> client;
  CMailClient* impl = nullptr;
  std::unique_ptr<ScriptHost> host;

 private:
  LoadedModule module_;
  bool initialised_ = false;
};

}  // namespace qp::test
