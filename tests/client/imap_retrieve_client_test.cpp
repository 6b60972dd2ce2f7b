// Listing and downloads of the client against scripted POP3 and IMAP4
// servers: what real servers rarely do on demand (numbers with gaps, UIDLs
// ending in ".", untagged lines around a FETCH, a body line that begins with
// the tag, answers in odd pieces).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "base/byte_variant.h"
#include "client/mail_client.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "tests/client/support/script_host.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Long;
using qp::test::Object;
using qp::test::ScriptedServer;
using qp::test::ScriptHost;
using qp::test::Text;
using S = ScriptedServer;

std::string ContentOf(IMail* mail) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(mail->get_Content(&v), S_OK);
  BYTE* bytes = nullptr;
  DWORD count = 0;
  VariantToBytes(&v, &bytes, &count);
  std::string out(reinterpret_cast<char*>(bytes), count);
  std::free(bytes);
  VariantClear(&v);
  return out;
}

std::vector<ComPtr<IMailInfo>> InfosOf(VARIANT& array) {
  std::vector<ComPtr<IMailInfo>> infos;
  LONG upper = -1;
  SafeArrayGetUBound(array.parray, 1, &upper);
  VARIANT* items = nullptr;
  SafeArrayAccessData(array.parray, reinterpret_cast<void**>(&items));
  for (LONG i = 0; i <= upper; ++i) {
    ComPtr<IMailInfo> info;
    items[i].pdispVal->QueryInterface(IID_IMailInfo, info.put_void());
    infos.push_back(info);
  }
  SafeArrayUnaccessData(array.parray);
  return infos;
}

class ScriptedListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.ok());
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(qp::frame::CreateObject<CMailClient>(nullptr, IID_IMailClient, client_.put_void()), S_OK);
    impl_ = static_cast<CMailClient*>(client_.get());
    host_ = std::make_unique<ScriptHost>(client_.get());
  }
  void TearDown() override {
    if (server_) {
      impl_->Close();
      EXPECT_EQ(server_->Finish(), "");
    }
    host_.reset();
    client_.Reset();
    CoUninitialize();
  }

  void Connect(LONG protocol, std::vector<S::Step> script) {
    std::vector<S::Step> all;
    if (protocol == kProtocolPop3) {
      all = {S::Send("+OK ready\r\n"), S::Expect("USER alice\r\n"), S::Send("+OK\r\n"), S::Expect("PASS secret\r\n"),
             S::Send("+OK in\r\n")};
    } else {
      all = {S::Send("* OK ready\r\n"), S::Expect("A0001 LOGIN \"alice\" \"secret\"\r\n"), S::Send("A0001 OK\r\n"),
             S::Expect("A0002 LIST \"\" \"\"\r\n"), S::Send("* LIST () \"/\" \"\"\r\nA0002 OK\r\n")};
    }
    all.insert(all.end(), script.begin(), script.end());
    all.push_back(S::Silence());
    server_ = std::make_unique<ScriptedServer>(std::move(all));
    ComPtr<IMailServer> server;
    ASSERT_EQ(CoCreateInstance(CLSID_MailServer, nullptr, CLSCTX_ALL, IID_IMailServer, server.put_void()), S_OK);
    ScriptHost settings(server.get());
    settings.Put("Server", Text("127.0.0.1"));
    settings.Put("Port", Long(server_->port()));
    settings.Put("Protocol", Long(protocol));
    settings.Put("User", Text("alice"));
    settings.Put("Password", Text("secret"));
    ASSERT_EQ(host_->Call("Connect", {Object(server.get())}), S_OK) << host_->description;
    if (impl_->m_Socket < 0 && impl_->m_Transport.IsOpen()) impl_->m_Socket = ::dup(0);
  }

  std::vector<ComPtr<IMailInfo>> List() {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(client_->GetMailInfos(&v), S_OK) << impl_->m_LastErrorDescription;
    if (v.vt != (VT_ARRAY | VT_VARIANT)) return {};
    auto infos = InfosOf(v);
    VariantClear(&v);
    return infos;
  }

  std::string Mail(IMailInfo* info) {
    ComPtr<IMail> mail;
    HRESULT hr = client_->GetMail(info, mail.put());
    EXPECT_EQ(hr, S_OK) << impl_->m_LastErrorDescription;
    return mail ? ContentOf(mail.get()) : "(none)";
  }

  qp::test::LoadedModule module_;
  ComPtr<IMailClient> client_;
  CMailClient* impl_ = nullptr;
  std::unique_ptr<ScriptHost> host_;
  std::unique_ptr<ScriptedServer> server_;
};

TEST_F(ScriptedListingTest, Pop3NumbersWithGapsAndOddPieces) {
  Connect(kProtocolPop3, {
                             S::Expect("LIST\r\n"), S::Send("+OK 2 messages\r\n1 12"), S::Pause(30),
                             S::Send("0\r\n3 40\r\n."), S::Pause(30), S::Send("\r\n"),
                             S::Expect("UIDL\r\n"), S::Send("+OK\r\n3 uid-3.\r\n"), S::Pause(30),
                             S::Send("1 uid-1\r\n.\r\n"),
                             S::Expect("RETR 3\r\n"), S::Send("+OK\r\nS: x\r\n\r\n..a\r\n"), S::Pause(30),
                             S::Send(".\r\n"),
                             S::Expect("RETR 1\r\n"), S::Send("+OK\r\n.\r\n"),
                         });
  auto infos = List();
  ASSERT_EQ(infos.size(), 2u);
  LONG index = 0, size = 0;
  BSTR uidl = nullptr;
  infos[1]->get_Index(&index);
  infos[1]->get_Size(&size);
  infos[1]->get_UIDL(&uidl);
  EXPECT_EQ(index, 3);  // the server's number, not the position
  EXPECT_EQ(size, 40);
  EXPECT_EQ(qp::test::U8(uidl), "uid-3.");
  SysFreeString(uidl);
  EXPECT_EQ(Mail(infos[1].get()), "S: x\r\n\r\n.a\r\n");
  EXPECT_EQ(Mail(infos[0].get()), "");  // an empty message ends at once

  ComPtr<IMail> mail;
  EXPECT_EQ(client_->GetMail(nullptr, mail.put()), HRESULT(0x80070057));
  EXPECT_EQ(impl_->m_NativeErrorCode, 87u);
  VARIANT header;
  VariantInit(&header);
  EXPECT_EQ(client_->GetMailHeader(nullptr, &header), HRESULT(0x80070057));
  EXPECT_EQ(impl_->m_NativeErrorCode, 87u);
}

TEST_F(ScriptedListingTest, Imap4UntaggedLinesAndTheTagInsideABody) {
  const std::string body = "Subject: t\r\n\r\nA0005 OK not the end\r\n* 3 EXISTS\r\n";
  const std::string literal = "{" + std::to_string(body.size()) + "}\r\n" + body;
  const std::string other = "X: 9\r\n\r\nnine\r\n";
  Connect(kProtocolImap4,
          {
              S::Expect("A0003 SELECT \"INBOX\"\r\n"), S::Send("* 2 EXISTS\r\n* FLAGS (\\Seen)\r\nA0003 OK\r\n"),
              S::Expect("A0004 FETCH 1:* (UID RFC822.SIZE FLAGS)\r\n"),
              S::Send("* 1 FETCH (UID 7 RFC822.SIZE 60 FLAGS (\\Seen))\r\n* 3 EXISTS\r\n* 2 FETCH (UID 9 "
                      "RFC822.SIZE 5 FLAGS ())\r\nA0004 OK\r\n"),
              S::Expect("A0005 UID FETCH 7 (BODY.PEEK[])\r\n"),
              S::Send("* 4 EXISTS\r\n* 3 EXPUNGE\r\n* 1 FETCH (UID 7 BODY[] " + literal.substr(0, 20)), S::Pause(30),
              S::Send(literal.substr(20) + ")\r\n* 2 EXISTS\r\nA0005 OK"), S::Pause(30), S::Send(" done\r\n"),
              // The batch: answers out of order, an unsolicited update between.
              S::Expect("A0006 UID FETCH 7,9 (BODY.PEEK[])\r\n"),
              S::Send("* 2 FETCH (UID 9 BODY[] {" + std::to_string(other.size()) + "}\r\n" + other +
                      ")\r\n* 1 FETCH (FLAGS (\\Seen))\r\n* 1 FETCH (UID 7 BODY[] " + literal +
                      ")\r\nA0006 OK\r\n"),
              // A UID the server no longer has: fewer Mail objects.
              S::Expect("A0007 SELECT \"INBOX\"\r\n"), S::Send("* 2 EXISTS\r\nA0007 OK\r\n"),
              S::Expect("A0008 FETCH 1:* (UID RFC822.SIZE FLAGS)\r\n"),
              S::Send("* 1 FETCH (UID 7 RFC822.SIZE 60 FLAGS ())\r\n* 2 FETCH (UID 9 RFC822.SIZE 5 FLAGS ())\r\nA0008 OK\r\n"),
              S::Expect("A0009 UID FETCH 7,9 (BODY.PEEK[HEADER])\r\n"),
              S::Send("* 2 FETCH (UID 9 BODY[HEADER] {8}\r\nX: 9\r\n\r\n)\r\nA0009 OK\r\n"),
          });
  auto infos = List();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(Mail(infos[0].get()), body);

  VARIANT all;
  VariantInit(&all);
  ASSERT_EQ(client_->FetchMails(VARIANT_FALSE, &all), S_OK) << impl_->m_LastErrorDescription;
  LONG upper = -1;
  SafeArrayGetUBound(all.parray, 1, &upper);
  ASSERT_EQ(upper, 1);
  VARIANT* items = nullptr;
  SafeArrayAccessData(all.parray, reinterpret_cast<void**>(&items));
  ComPtr<IMail> first, second;
  items[0].pdispVal->QueryInterface(IID_IMail, first.put_void());
  items[1].pdispVal->QueryInterface(IID_IMail, second.put_void());
  SafeArrayUnaccessData(all.parray);
  EXPECT_EQ(ContentOf(first.get()), body);  // listing order, whatever the answer order
  EXPECT_EQ(ContentOf(second.get()), other);
  VariantClear(&all);

  ASSERT_EQ(client_->RefreshMailInfos(), S_OK);
  ASSERT_EQ(client_->FetchMails(VARIANT_TRUE, &all), S_OK) << impl_->m_LastErrorDescription;
  SafeArrayGetUBound(all.parray, 1, &upper);
  EXPECT_EQ(upper, 0);
  VariantClear(&all);
}

}  // namespace
