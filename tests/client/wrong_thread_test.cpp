// One thread at a time inside a MailClient: a call that enters while another
// thread is inside fails with RPC_E_WRONG_THREAD and error info, and leaves
// the client as it was; calls from inside a call on the same thread (an
// event's handler) go on.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "platform/com/apartment.h"
#include "tests/client/support/client_session.h"
#include "tests/client/support/event_sink.h"
#include "tests/support/scripted_server.h"
#include "tests/frame/thread_error_info.h"

namespace {

using qp::frame::ComPtr;
using qp::test::ScriptedServer;

constexpr char kRefusal[] = "Another thread is inside this object; the call was refused.\r\nNativeErrorCode: -2147417842\r\n";

std::vector<ScriptedServer::Step> ImapLogin() {
  return {ScriptedServer::Send("* OK ready\r\n"), ScriptedServer::Expect("A0001 LOGIN \"alice\" \"secret\"\r\n"),
          ScriptedServer::Send("A0001 OK\r\n"), ScriptedServer::Expect("A0002 LIST \"\" \"\"\r\n"),
          ScriptedServer::Send("* LIST () \"/\" \"\"\r\nA0002 OK\r\n"), ScriptedServer::Silence()};
}

class WrongThread : public ::testing::Test {
 protected:
  void SetUp() override { session_.Open(); }
  void TearDown() override {
    if (session_.impl) session_.impl->Close();
    session_.Drop();
    if (server_) {
      EXPECT_EQ(server_->Finish(), "");
    }
  }
  // The server starts here: it waits for its client only a short while.
  HRESULT Connect() {
    server_ = std::make_unique<ScriptedServer>(ImapLogin());
    auto settings = qp::test::ClientSession::Settings("127.0.0.1", server_->port(), kProtocolImap4);
    return session_.Connect(settings.get());
  }

  qp::test::ClientSession session_;
  std::unique_ptr<ScriptedServer> server_;
};

// The host's thread sits in Connect's OnConnected handler while another
// thread calls: that call is refused; the handler's own call goes on.
TEST_F(WrongThread, ACallWhileAnotherThreadIsInsideIsRefused) {
  qp::test::EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  HRESULT otherConnected = S_OK, otherTimeout = S_OK, handlerCall = E_FAIL;
  std::string otherText;
  VARIANT_BOOL connected = VARIANT_FALSE;
  sink.onEvent = [&](const std::string& name) {
    if (name != "OnConnected") return;
    std::thread other([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      otherConnected = session_.client->get_Connected(&connected);
      otherText = qp::test::TakeErrorDescription();
      otherTimeout = session_.client->put_Timeout(5);
      CoUninitialize();
    });
    other.join();
    BSTR conversation = nullptr;
    handlerCall = session_.client->get_Conversation(&conversation);
    SysFreeString(conversation);
  };
  EXPECT_EQ(Connect(), S_OK) << session_.host->description;
  sink.Unadvise();
  EXPECT_EQ(otherConnected, RPC_E_WRONG_THREAD);
  EXPECT_EQ(otherText, kRefusal);
  EXPECT_EQ(otherTimeout, RPC_E_WRONG_THREAD);
  EXPECT_EQ(handlerCall, S_OK);
  EXPECT_EQ(session_.impl->m_Timeout, 60);  // the refused put changed nothing
  EXPECT_EQ(session_.host->Get("Connected"), "TRUE");
}

// Two threads hammer one connected client: every call succeeds or is
// refused as from the wrong thread, and nothing is corrupted.
TEST_F(WrongThread, TwoThreadsOnOneClientSucceedOrAreRefused) {
  ASSERT_EQ(Connect(), S_OK) << session_.host->description;
  IMailClient* client = session_.client.get();
  std::atomic<int> unexpected{0}, refused{0};
  auto hammer = [&](int seed) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (int i = 0; i < 3000; ++i) {
      VARIANT tag;
      VariantInit(&tag);
      V_VT(&tag) = VT_BSTR;
      tag.bstrVal = SysAllocString(seed ? u"tag of b" : u"tag of a");
      BSTR text = SysAllocString(u"a line of the host");
      BSTR conversation = nullptr, description = nullptr;
      VARIANT got;
      VariantInit(&got);
      const HRESULT results[] = {client->put_Tag(tag), client->get_Tag(&got), client->WriteLog(text),
                                 client->get_Conversation(&conversation), client->put_Timeout(30 + seed),
                                 client->get_LastErrorDescription(&description)};
      for (HRESULT hr : results) {
        if (hr == RPC_E_WRONG_THREAD) ++refused;
        else if (hr != S_OK) ++unexpected;
      }
      VariantClear(&tag);
      VariantClear(&got);
      SysFreeString(text);
      SysFreeString(conversation);
      SysFreeString(description);
    }
    CoUninitialize();
  };
  std::thread a(hammer, 0), b(hammer, 1);
  a.join();
  b.join();
  EXPECT_EQ(unexpected, 0) << refused << " calls refused";
  // With nobody inside, a call from any thread enters.
  EXPECT_EQ(session_.host->Get("Connected"), "TRUE");
}

}  // namespace
