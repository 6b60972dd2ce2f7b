// The component as a host loads it: its MailClient, made by ProgID from the
// registered module, serves Exchange Web Services through the back end the
// module installs at load, so Connect reaches the request object (which
// this test's platform home does not register) instead of failing for want
// of a back end.
#include <gtest/gtest.h>

#include "tests/client/support/client_session.h"

namespace qp::test {
namespace {

TEST(EwsModule, TheLoadedModulesClientHasTheExchangeBackEnd) {
  ClientSession session;
  session.Open();
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"QuillpostObj.MailClient", &clsid), S_OK);
  frame::ComPtr<IMailClient> client;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IMailClient, client.put_void()), S_OK);
  frame::ComPtr<IMailServer> settings = ClientSession::Settings("127.0.0.1:1", 0, 2);
  {
    ScriptHost host(client.get());
    EXPECT_EQ(host.Call("Connect", {Object(settings.get())}), DISP_E_EXCEPTION);
    EXPECT_EQ(host.description,
              "Failed to create XML HTTP Object, please make sure you install MSXML 3.0 on your machine.\r\n");
    EXPECT_EQ(host.Get("Connected"), "FALSE");
  }
  client.Reset();
  settings.Reset();
}

}  // namespace
}  // namespace qp::test
