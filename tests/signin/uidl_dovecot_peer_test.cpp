// A UIDL file kept in step with a real Dovecot mailbox over several POP3
// and IMAP4 sessions, as a host that leaves mail on the server does: each
// session lists, downloads only what the file does not know, forgets what
// the server no longer has, and writes the file back; python3's csv reads
// the file after every session.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "tests/client/support/client_session.h"
#include "tests/signin/support/uidl_host.h"
#include "tests/support/peers_dovecot.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Object;
using qp::test::ScriptHost;
using qp::test::Text;
using qp::test::Var;

constexpr LONG kPop3 = 0;
constexpr LONG kImap4 = 1;

std::string Message(int n) {
  return "From: ann@example.com\r\nTo: alice@example.com\r\nSubject: note " + std::to_string(n) +
         "\r\n\r\nbody " + std::to_string(n) + "\r\n";
}

class UidlDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(session_.Open());
    std::string error;
    ASSERT_TRUE(dovecot_.Start(&error)) << error;
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(dovecot_.SaveMessage("alice", Message(n)));
    uidlFile_ = dir_.file("uidl.txt");
  }
  void TearDown() override {
    session_.Drop();
    dovecot_.Stop();
  }

  ComPtr<IMailServer> Settings(LONG protocol) {
    const int port = protocol == kPop3 ? dovecot_.Pop3Port() : dovecot_.ImapPort();
    return qp::test::ClientSession::Settings("127.0.0.1", port, protocol);
  }

  // One host session: returns the UIDLs it downloaded.
  std::vector<std::string> Session(LONG protocol) {
    ComPtr<IMailServer> server = Settings(protocol);
    session_.NewClient();
    EXPECT_EQ(session_.Connect(server.get()), S_OK) << session_.host->description;
    // Until the guard looks at the transport itself, an open connection is
    // shown to it the way the client's own tests do.
    auto* impl = session_.impl;
    if (impl->m_Socket < 0 && impl->m_Transport.IsOpen()) impl->m_Socket = ::open("/dev/null", O_RDONLY);
    ComPtr<IDispatch> manager;
    EXPECT_EQ(CoCreateInstance(CLSID_UIDLManager, nullptr, CLSCTX_ALL, IID_IDispatch, manager.put_void()), S_OK);
    ScriptHost uidl(manager.get());
    EXPECT_EQ(uidl.Call("Load", {Text(uidlFile_.c_str())}), S_OK);
    Var listing;
    EXPECT_EQ(session_.host->Call("GetMailInfos", {}, &listing.v), S_OK) << session_.host->description;
    // The listing as the script host got it, by reference, as VBScript passes a variable.
    VARIANT byRef;
    VariantInit(&byRef);
    V_VT(&byRef) = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &listing.v;
    EXPECT_EQ(uidl.Call("SyncUIDL", {Object(server.get()), byRef}), S_OK);
    std::vector<std::string> fetched = FetchNew(uidl, server.get(), listing.v);
    EXPECT_EQ(uidl.Call("Update"), S_OK);
    EXPECT_EQ(session_.host->Call("Quit"), S_OK) << session_.host->description;
    return fetched;
  }

  std::vector<std::string> FetchNew(ScriptHost& uidl, IMailServer* server, const VARIANT& listing) {
    std::vector<std::string> fetched;
    LONG upper = -1;
    SafeArrayGetUBound(listing.parray, 1, &upper);
    for (LONG i = 0; i <= upper; ++i) {
      VARIANT element;
      VariantInit(&element);
      SafeArrayGetElement(listing.parray, &i, &element);
      ScriptHost info(element.pdispVal);
      const std::string id = info.Get("UIDL");
      Var known;
      uidl.Call("FindUIDL", {Object(server), Text(id.c_str())}, &known.v);
      if (!known.v.pdispVal) {
        Var mail;
        EXPECT_EQ(session_.host->Call("GetMail", {Object(element.pdispVal)}, &mail.v), S_OK);
        const std::string file = dir_.file("mail-" + std::to_string(fetched.size() + saved_++) + ".eml");
        ScriptHost(mail.v.pdispVal).Call("SaveAs", {Text(file.c_str()), qp::test::Bool(VARIANT_TRUE)});
        Var item;
        EXPECT_EQ(uidl.Call("AddUIDL", {Object(server), Text(id.c_str()), Text(file.c_str())}, &item.v), S_OK);
        fetched.push_back(id);
      }
      VariantClear(&element);
    }
    return fetched;
  }

  // The rows python3's csv reads: account key -> UIDLs.
  std::multiset<std::string> Rows() {
    std::multiset<std::string> rows;
    const std::string text = qp::test::CsvRows(uidlFile_);
    size_t start = 0;
    for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
      const std::string row = text.substr(start, lf - start);
      start = lf + 1;
      const size_t first = row.find('|');
      const size_t second = row.find('|', first + 1);
      const size_t third = row.find('|', second + 1);
      const size_t fourth = row.find('|', third + 1);
      EXPECT_EQ(std::count(row.begin(), row.end(), '|'), 4) << row;
      EXPECT_EQ(fourth - third - 1, 19u) << row;
      EXPECT_EQ(row.substr(fourth + 1), "0") << row;
      rows.insert(row.substr(0, second));
    }
    return rows;
  }

  void Expunge(const char* uid) {
    ASSERT_EQ(dovecot_.Doveadm({"expunge", "-u", "alice", "mailbox", "INBOX", "uid", uid}), 0);
  }

  qp::test::ClientSession session_;
  qp::test::DovecotPeer dovecot_;
  qp::test::TempDir dir_;
  std::string uidlFile_;
  int saved_ = 0;
};

TEST_F(UidlDovecot, SessionsFetchOnlyNewMailAndForgetDeletedMail) {
  const std::vector<std::string> first = Session(kPop3);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(Rows().size(), 3u);
  EXPECT_EQ(Rows().count("127.0.0.1#alice#0|" + first[0]), 1u);
  EXPECT_TRUE(Session(kPop3).empty());

  ASSERT_TRUE(dovecot_.SaveMessage("alice", Message(4)));
  ASSERT_TRUE(dovecot_.SaveMessage("alice", Message(5)));
  Expunge("2");
  const std::vector<std::string> second = Session(kPop3);
  EXPECT_EQ(second.size(), 2u);
  std::multiset<std::string> rows = Rows();
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.count("127.0.0.1#alice#0|" + first[1]), 0u);
  for (const std::string& id : second) EXPECT_EQ(rows.count("127.0.0.1#alice#0|" + id), 1u) << id;

  // The same mailbox over IMAP4 is another account: its own records.
  const std::vector<std::string> imap = Session(kImap4);
  EXPECT_EQ(imap.size(), 4u);
  EXPECT_EQ(Rows().size(), 8u);
  Expunge("1");
  EXPECT_TRUE(Session(kPop3).empty());
  rows = Rows();
  EXPECT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows.count("127.0.0.1#alice#0|" + first[0]), 0u);
  EXPECT_EQ(rows.count("127.0.0.1#alice#1|1"), 1u);
  EXPECT_TRUE(Session(kImap4).empty());
  EXPECT_EQ(Rows().size(), 6u);
  EXPECT_EQ(Rows().count("127.0.0.1#alice#1|1"), 0u);
}

}  // namespace
