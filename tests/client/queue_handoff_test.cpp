// GetMailsByQueue through IDispatch by name against a scripted queue
// service on the pipe: the exact packets and job text, refusals before the
// pipe is opened, malformed and broken replies, an untrusted service.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "client/queue_connector.h"
#include "client/queue_handoff.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "platform/sys/errortext.h"
#include "tests/client/support/client_session.h"
#include "tests/client/support/script_host.h"
#include "tests/platform/pipe/fake_pipe_service.h"
#include "tests/support/test_support.h"

namespace {

using qp::client::kQueuePipeName;
using qp::frame::ComPtr;
using qp::test::Bool;
using qp::test::Object;
using qp::test::ScriptHost;
using qp::test::Text;

// Plays the queue service's side of the pipe and compares the client's bytes with packets built
// here by hand. A Script fixes the greeting, the answer and how the connection ends; QueueService
// runs it and collects what arrives. The fixture supplies a server object with known settings, the
// job text that must come of them, and the call through the script host. A successful exchange
// runs greeting, push packet, answer, end packet, hang-up, so the bytes are complete only after
// the client has let go of the pipe. Failures are compared by native code and step label, and the
// bytes received show how far the client got.
std::string Native(DWORD code, const char* label) {
  return qp::sys::SystemErrorText(code) + "NativeErrorCode: " + std::to_string(code) + " " + label + "\r\n";
}

// Big-endian: 0x0000EF02 becomes 00 00 EF 02. The braces build the string from a list of four
// characters, so zero bytes count and the length is always four.
std::string Word(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A reply packet as the service writes it.
std::string Reply(uint32_t kind, const std::string& body = "", uint32_t first = 0x0000EF02) {
  // The length word counts the body alone, not the twelve header bytes: Reply(3, TextBody("ok"))
  // says 6 and is 18 bytes long.
  return Word(first) + Word(kind) + Word(static_cast<uint32_t>(body.size())) + body;
}
// A BSTR argument of exactly these characters (null for none).
VARIANT RawText(const std::u16string* text) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  // The explicit count keeps an embedded NUL, where SysAllocString would stop. A null BSTR is kept
  // apart from an empty one because the client answers the two with different errors.
  v.bstrVal = text ? SysAllocStringLen(text->data(), static_cast<UINT>(text->size())) : nullptr;
  return v;
}
VARIANT RawText(const std::u16string& text) { return RawText(&text); }

// The text's own length goes in front of it, so "ready" gives a body of 9 bytes.
std::string TextBody(const std::string& text) { return Word(static_cast<uint32_t>(text.size())) + text; }

// Kind 4 with a body of four bytes that holds an empty text. The count of 16 is needed because the
// literal begins with a NUL and would otherwise give an empty string.
const std::string kEndPacket("\x00\x00\xEF\x02\x00\x00\x00\x04\x00\x00\x00\x04\x00\x00\x00\x00", 16);

// Changes the first match only. A missing match fails the test, so a case cannot pass by silently
// comparing against an unchanged job.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// What the scripted service does on its one connection.
struct Script {
  bool refuseToRead = false;  // shuts its reading side before anything else
  // Goes out before anything is read, because the client pushes its job only after a good
  // greeting.
  std::string greeting = Reply(2, TextBody("ready"));
  bool readJob = true;        // reads the push packet before answering
  std::string answer = Reply(3);
  size_t piece = 0;           // sends in pieces of this many bytes (0: at once)
  bool hangUp = false;        // closes right after the answer
};

// Runs the script and keeps every byte the client sent until it hung up.
class QueueService {
 public:
  // The handler captures this, so the object has to stay where it was built for as long as the
  // service runs.
  explicit QueueService(Script script)
      : script_(std::move(script)), service_(kQueuePipeName, [this](int fd) { Session(fd); }) {}

  // Everything the client wrote, once it hung up.
  std::string Received() {
    // A promise hands out its future once, so call this at most once for each QueueService.
    auto future = received_.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }
  // Stays 0 when the client refuses a call before it opens the pipe.
  int connections() const { return service_.connections(); }

 private:
  void Send(int fd, const std::string& bytes) {
    // With piece 0 the step is the whole string. Empty bytes give a step of 0, but then the loop
    // body does not run.
    size_t step = script_.piece ? script_.piece : bytes.size();
    for (size_t at = 0; at < bytes.size(); at += step) qp::test::SendAll(fd, bytes.substr(at, step));
  }
  void Session(int fd) {
    // Only the reading side closes, so the client still gets its greeting and then fails on its
    // first write.
    if (script_.refuseToRead) ::shutdown(fd, SHUT_RD);
    Send(fd, script_.greeting);
    std::string got;
    if (script_.readJob) {
      // The push packet opens with four words: first word, kind, body length and text length.
      got = qp::test::ReadUpTo(fd, 16);
      // The word at offset 12 is the job's length. A job of 300 bytes is read as 16 + 300, so the
      // answer is sent only after the whole job has arrived.
      if (got.size() == 16) got += qp::test::ReadUpTo(fd, qp::client::ReadBigEndian32(
                                                           reinterpret_cast<const unsigned char*>(got.data()) + 12));
    }
    Send(fd, script_.answer);
    // Collects the end packet, if one comes, and blocks until the client closes. A script that
    // hangs up skips this, since the client may be waiting for the rest of a reply.
    if (!script_.hangUp) got += qp::test::ReadToEnd(fd);
    // A promise takes one value and throws on a second, so only the first connection is recorded.
    // A test with several calls needs a new service for each.
    if (!done_) received_.set_value(got);
    done_ = true;
  }

  Script script_;
  std::promise<std::string> received_;
  bool done_ = false;
  // Declared last so that it starts after the members Session() uses and is destroyed before them.
  qp::test::FakePipeService service_;
};

class QueueHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override { session_.Open(); }
  void TearDown() override { session_.Drop(); }

  ComPtr<IMailServer> NewServer() {
    ComPtr<IMailServer> server;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(CoCreateInstance(CLSID_MailServer, nullptr, CLSCTX_ALL, IID_IMailServer, server.put_void()), S_OK);
    return server;
  }
  // Takes the setter as a member pointer, so one helper serves each text property and the refusal
  // test can list setters in a table.
  static void PutText(IMailServer* server, HRESULT (STDMETHODCALLTYPE IMailServer::*put)(BSTR),
                      const std::u16string& value) {
    BSTR text = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    (server->*put)(text);
    // A BSTR passed in still belongs to the caller, so it is freed here whatever the setter
    // returned.
    SysFreeString(text);
  }
  // Every setting that the job carries, with values of its own.
  ComPtr<IMailServer> FullServer() {
    // The values differ from one another, so two swapped fields would show in the job. Protocol is
    // left alone and appears in the job as 0.
    ComPtr<IMailServer> server = NewServer();
    server->put_AuthType(1);
    // A character outside ASCII shows the encoding: U+00E4 must reach the job as the UTF-8 bytes
    // C3 A4.
    PutText(server.get(), &IMailServer::put_Password, u"p\u00e4ss");
    server->put_Port(995);
    server->put_ProxyProtocol(2);
    PutText(server.get(), &IMailServer::put_Server, u"pop.example.com");
    PutText(server.get(), &IMailServer::put_SocksProxyServer, u"proxy.example.com");
    server->put_SocksProxyPort(3128);
    PutText(server.get(), &IMailServer::put_SocksProxyUser, u"puser");
    PutText(server.get(), &IMailServer::put_SocksProxyPassword, u"ppass");
    server->put_SSLConnection(VARIANT_TRUE);
    PutText(server.get(), &IMailServer::put_User, u"alice");
    return server;
  }
  // The job of FullServer() with LeaveCopy FALSE and no log file.
  std::string FullJob() const {
    // The order of the lines is part of what is checked, and the last line has no line break. A
    // log file name, when set, adds its line between LocalFolder and END.
    return "BEGIN:PUSHTASK\r\nAuthType: 1\r\nPassword: p\xC3\xA4ss\r\nPort: 995\r\nProtocol: 0\r\n"
           "ProxyProtocol: 2\r\nServer: pop.example.com\r\nSocksProxyServer: proxy.example.com\r\n"
           "SocksProxyPort: 3128\r\nSocksProxyUser: puser\r\nSocksProxyPassword: ppass\r\n"
           "SSLConnection: 1\r\nUser: alice\r\nLeaveCopy: 0\r\nLocalFolder: " +
           folder_.path() + "\r\nEND:PUSHTASK";
  }
  static std::string PushPacket(const std::string& job) {
    // Two lengths follow the kind. The body length includes the four bytes of the text length, so
    // a job of 300 bytes is announced as 304 and then 300.
    return std::string("\x00\x00\xEF\x02\x00\x00\x00\x01", 8) + Word(static_cast<uint32_t>(job.size() + 4)) +
           Word(static_cast<uint32_t>(job.size())) + job;
  }

  HRESULT Call(IMailServer* server, const std::string& folder, VARIANT_BOOL leaveCopy = VARIANT_FALSE) {
    return host_->Call("GetMailsByQueue", {Object(server), Text(folder.c_str()), Bool(leaveCopy)});
  }
  void ExpectFailure(HRESULT hr, DWORD code, const char* label) {
    // A call by name reports a failed method as an exception. The method's own error is in the
    // exception's scode, checked next.
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    // A Win32 code wrapped as an HRESULT: 87 becomes 0x80070057.
    EXPECT_EQ(static_cast<ULONG>(host_->scode), 0x80070000u | code);
    EXPECT_EQ(host_->description, Native(code, label));
  }

  // Has to stay ahead of the references below, which bind to its members at construction. Being
  // references, they show whatever Open() and Drop() put there later.
  qp::test::ClientSession session_;
  // The session's members under the names the tests use.
  ComPtr<IMailClient>& client_ = session_.client;
  CMailClient*& impl_ = session_.impl;
  std::unique_ptr<ScriptHost>& host_ = session_.host;
  qp::test::TempDir folder_;
};

TEST_F(QueueHandOffTest, SendsTheJobAndSaysGoodbye) {
  // Has to exist before the call, since the client opens the pipe during it.
  QueueService service({});
  ComPtr<IMailServer> server = FullServer();
  ASSERT_EQ(Call(server.get(), folder_.path()), S_OK) << host_->description;
  EXPECT_EQ(service.Received(), PushPacket(FullJob()) + kEndPacket);
  // Passwords travel only to the service: nothing recorded.
  EXPECT_EQ(host_->Get("Conversation"), "");
  // A hand-off does not leave the client connected to a mail server.
  EXPECT_EQ(host_->Get("Connected"), "FALSE");
}

TEST_F(QueueHandOffTest, TheJobFollowsEverySettingAndOption) {
  struct Case {
    const char* what;
    std::function<void(IMailServer*)> change;
    const char* logFileName;
    VARIANT_BOOL leaveCopy;
    std::vector<std::pair<std::string, std::string>> lines;  // FullJob() lines replaced
  };
  // White space around a log file name is removed, line breaks included, and a name of nothing
  // else adds no line. The path need not exist for the job to carry it.
  std::vector<Case> cases = {
      {"LeaveCopy", nullptr, nullptr, VARIANT_TRUE, {{"LeaveCopy: 0\r\n", "LeaveCopy: 1\r\n"}}},
      {"no TLS", [](IMailServer* s) { s->put_SSLConnection(VARIANT_FALSE); }, nullptr, VARIANT_FALSE,
       {{"SSLConnection: 1\r\n", "SSLConnection: 0\r\n"}}},
      {"log file", nullptr, " \t/nonexistent/queue.log\r\n", VARIANT_FALSE,
       {{"END:PUSHTASK", "LogFileName: /nonexistent/queue.log\r\nEND:PUSHTASK"}}},
      {"blank log file", nullptr, " \t\r\n ", VARIANT_FALSE, {}},
      {"mechanism", [](IMailServer* s) { s->put_AuthType(3); }, nullptr, VARIANT_FALSE,
       {{"AuthType: 1\r\n", "AuthType: 3\r\n"}}},
      {"proxy kind", [](IMailServer* s) { s->put_ProxyProtocol(0); }, nullptr, VARIANT_FALSE,
       {{"ProxyProtocol: 2\r\n", "ProxyProtocol: 0\r\n"}}},
  };
  for (LONG protocol = 1; protocol <= 4; ++protocol) {
    std::string line = "Protocol: " + std::to_string(protocol) + "\r\n";
    // The protocol is captured by value because the setter runs long after this loop has ended.
    cases.push_back({"protocol", [protocol](IMailServer* s) { s->put_Protocol(protocol); }, nullptr,
                     VARIANT_FALSE, {{"Protocol: 0\r\n", line}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueueService service({});
    ComPtr<IMailServer> server = FullServer();
    if (c.change) c.change(server.get());
    // Set in each case, even to empty, because the client is shared and would keep the log file
    // name of the case before.
    ASSERT_EQ(host_->Put("LogFileName", Text(c.logFileName ? c.logFileName : "")), S_OK);
    ASSERT_EQ(Call(server.get(), folder_.path(), c.leaveCopy), S_OK) << host_->description;
    std::string job = FullJob();
    for (const auto& [from, to] : c.lines) job = Replace(job, from, to);
    EXPECT_EQ(service.Received(), PushPacket(job) + kEndPacket);
  }
}

TEST_F(QueueHandOffTest, ANewServerAndAnEarlyBoundLeaveCopyOfOne) {
  QueueService service({});
  ComPtr<IMailServer> server = NewServer();
  BSTR folder = SysAllocString(qp::test::U16(folder_.path().c_str()).c_str());
  // Only VARIANT_TRUE leaves the messages on the server.
  ASSERT_EQ(client_->GetMailsByQueue(server.get(), folder, 1), S_OK);
  SysFreeString(folder);
  // These are the defaults of an untouched server object. LeaveCopy is 0 although 1 was passed,
  // because VARIANT_TRUE is -1.
  std::string job =
      "BEGIN:PUSHTASK\r\nAuthType: 0\r\nPassword: \r\nPort: 110\r\nProtocol: 0\r\nProxyProtocol: 1\r\n"
      "Server: \r\nSocksProxyServer: \r\nSocksProxyPort: 1080\r\nSocksProxyUser: \r\nSocksProxyPassword: \r\n"
      "SSLConnection: 0\r\nUser: \r\nLeaveCopy: 0\r\nLocalFolder: " +
      folder_.path() + "\r\nEND:PUSHTASK";
  EXPECT_EQ(service.Received(), PushPacket(job) + kEndPacket);
}

TEST_F(QueueHandOffTest, RefusesArgumentsBeforeOpeningThePipe) {
  QueueService service({});
  ComPtr<IMailServer> server = FullServer();
  // Gives the pattern "/pl*" below something to match, so a wildcard search would wrongly find it.
  qp::test::WriteFile(folder_.file("plain.txt"), "x");
  ExpectFailure(host_->Call("GetMailsByQueue", {Object(nullptr), Text(folder_.path().c_str()), Bool(0)}), 87,
                "GetMailsByQueue [oServer]");
  // A null name is a bad argument, 87, while an empty string is a path that is not found, 3.
  ExpectFailure(host_->Call("GetMailsByQueue", {Object(server.get()), RawText(nullptr), Bool(0)}), 87,
                "GetMailsByQueue [DownloadFolder]");
  // Only an existing directory of exactly that name will do.
  for (const std::string& folder : {folder_.file("missing"), folder_.file("plain.txt"), folder_.path() + "/*",
                                    folder_.path() + "/pl*", std::string()}) {
    ExpectFailure(Call(server.get(), folder), 3, "GetMailsByQueue [DownloadFolder]");
  }
  EXPECT_EQ(service.connections(), 0);
}

// A line break or NUL in any value would end its job line and start
// another; such values never reach the service.
TEST_F(QueueHandOffTest, RefusesJobValuesThatWouldAddLines) {
  using Put = HRESULT (STDMETHODCALLTYPE IMailServer::*)(BSTR);
  // Each setter is paired with the label its refusal must carry, which names the property at
  // fault.
  const std::vector<std::pair<Put, const char*>> fields = {
      {&IMailServer::put_Password, "GetMailsByQueue [oServer.Password]"},
      {&IMailServer::put_Server, "GetMailsByQueue [oServer.Server]"},
      {&IMailServer::put_SocksProxyServer, "GetMailsByQueue [oServer.SocksProxyServer]"},
      {&IMailServer::put_SocksProxyUser, "GetMailsByQueue [oServer.SocksProxyUser]"},
      {&IMailServer::put_SocksProxyPassword, "GetMailsByQueue [oServer.SocksProxyPassword]"},
      {&IMailServer::put_User, "GetMailsByQueue [oServer.User]"},
  };
  QueueService service({});
  // (MailServer itself keeps text only up to a NUL.)
  for (const auto& [put, label] : fields) {
    // The second value would add a User line of its own. The third is only a line break, which is
    // trimmed from a log file name but refused here.
    for (const char16_t* bad : {u"a\rb", u"a\nUser: mallory", u"\r\n"}) {
      // A new server each time, so that exactly one property is bad and the label can be tied to
      // it.
      ComPtr<IMailServer> server = FullServer();
      PutText(server.get(), put, bad);
      ExpectFailure(Call(server.get(), folder_.path()), 87, label);
    }
  }
  ComPtr<IMailServer> server = FullServer();
  std::string folderWithBreak = folder_.path() + "/x\r\nUser: mallory";
  // The directory really exists under this name, so the existence check passes and the refusal has
  // to come from the check of the characters: 87, not 3.
  ASSERT_EQ(::mkdir(folderWithBreak.c_str(), 0700), 0);
  ExpectFailure(Call(server.get(), folderWithBreak), 87, "GetMailsByQueue [DownloadFolder]");
  // Up to its NUL the name is an existing folder.
  std::u16string folderWithNul = qp::test::U16(folder_.path().c_str()) + std::u16string(u"\0/x", 3);
  ExpectFailure(host_->Call("GetMailsByQueue", {Object(server.get()), RawText(folderWithNul), Bool(0)}), 87,
                "GetMailsByQueue [DownloadFolder]");
  // Trimming the ends leaves the line break in the middle, which still has to be refused.
  ASSERT_EQ(host_->Put("LogFileName", Text(" /tmp/q.log\nUser: mallory ")), S_OK);
  ExpectFailure(Call(server.get(), folder_.path()), 87, "GetMailsByQueue [LogFileName]");
  EXPECT_EQ(service.connections(), 0);
}

TEST_F(QueueHandOffTest, WithoutAServiceTheOpenFails) {
  ComPtr<IMailServer> server = FullServer();
  // No QueueService is running in this test, so the pipe's name is not found.
  ExpectFailure(Call(server.get(), folder_.path()), 2, "Queue Connector [Connect]");
  EXPECT_EQ(host_->Get("LastErrorDescription"), Native(2, "Queue Connector [Connect]"));
  // Unlike a successful hand-off, a failed one leaves its error text in the conversation.
  EXPECT_EQ(host_->Get("Conversation"), Native(2, "Queue Connector [Connect]"));
}

TEST_F(QueueHandOffTest, AcceptsRepliesWithAndWithoutText) {
  // Fields not named keep the Script defaults. The length 0x80000000 is negative as a signed
  // number and means no body, so the client must not wait for one. In the fourth case the text
  // takes 2 of the 14 body bytes and the other 8 after it are ignored.
  const struct {
    const char* what;
    Script script;
  } cases[] = {
      {"no body", {.greeting = Reply(0), .answer = Reply(4)}},
      {"negative body length", {.greeting = Word(1) + Word(1) + Word(0x80000000u), .answer = Reply(1)}},
      {"empty text", {.greeting = Reply(2, TextBody("")), .answer = Reply(3, TextBody(""))}},
      {"text shorter than its body", {.answer = Reply(3, TextBody("ok") + "trailing")}},
      {"byte by byte", {.greeting = Reply(2, TextBody("hello")), .answer = Reply(3, TextBody("queued")), .piece = 1}},
  };
  ComPtr<IMailServer> server = FullServer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QueueService service(c.script);
    EXPECT_EQ(Call(server.get(), folder_.path()), S_OK) << host_->description;
    EXPECT_EQ(service.Received(), PushPacket(FullJob()) + kEndPacket);
  }
}

TEST_F(QueueHandOffTest, BadOrBrokenRepliesFailTheirStep) {
  const std::string job = PushPacket(FullJob());
  // Code 13 is a packet that arrived but is not acceptable, 109 a pipe closed too early, and 232 a
  // failed write. RecvPkg is the wait for the greeting and RecvPkg.1 the wait for the answer. The
  // cut packets need hangUp, or the client would wait for the rest until its timeout. The last cut
  // leaves 16 of 22 bytes, so the text length arrives without its text.
  const struct {
    const char* what;
    Script script;
    DWORD code;
    const char* label;
    std::string received;  // what the service got before the client hung up
  } cases[] = {
      {"greeting of kind 5", {.greeting = Reply(5), .readJob = false, .answer = ""}, 13,
       "Queue Connector [RecvPkg]", ""},
      {"answer of kind 5", {.answer = Reply(5)}, 13, "Queue Connector [RecvPkg.1]", job},
      {"body without a text length", {.answer = Reply(3, "abc")}, 13, "Queue Connector [RecvPkg.1]", job},
      {"text longer than its body", {.answer = Reply(3, Word(5) + "abcd")}, 13, "Queue Connector [RecvPkg.1]", job},
      {"no greeting", {.greeting = "", .readJob = false, .answer = "", .hangUp = true}, 109,
       "Queue Connector [RecvPkg]", ""},
      {"greeting cut in its header", {.greeting = Reply(2).substr(0, 7), .readJob = false, .answer = "", .hangUp = true},
       109, "Queue Connector [RecvPkg]", ""},
      {"answer cut in its header", {.answer = Reply(3).substr(0, 5), .hangUp = true}, 109,
       "Queue Connector [RecvPkg.1]", job},
      {"answer cut in its body", {.answer = Reply(3, TextBody("queued")).substr(0, 16), .hangUp = true}, 109,
       "Queue Connector [RecvPkg.1]", job},
      {"service that reads nothing", {.refuseToRead = true, .readJob = false, .answer = ""}, 232,
       "Queue Connector [SvrConnCommand_Pull]", ""},
  };
  ComPtr<IMailServer> server = FullServer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QueueService service(c.script);
    ExpectFailure(Call(server.get(), folder_.path()), c.code, c.label);
    // After a failure there is no end packet: the service has either nothing or the push packet
    // alone.
    EXPECT_EQ(service.Received(), c.received);
  }
}

// A silent service: the wait for its packet is bounded.
TEST_F(QueueHandOffTest, ASilentServiceTimesOut) {
  // Neither greets nor hangs up, so only the client's own timeout can end the wait.
  Script silent{.greeting = "", .readJob = false, .answer = ""};
  QueueService service(silent);
  ComPtr<IMailServer> server = FullServer();
  BSTR folder = SysAllocString(qp::test::U16(folder_.path().c_str()).c_str());
  // Called directly because only this form takes the timing, which keeps the wait at 100 ms.
  EXPECT_FALSE(qp::client::GetMailsByQueue(*impl_, server.get(), folder, VARIANT_FALSE, {.busyWaitMs = 0, .timeoutMs = 100}));
  SysFreeString(folder);
  EXPECT_EQ(impl_->m_NativeErrorCode, 10060u);
  EXPECT_EQ(impl_->m_LastErrorDescription, Native(10060, "Queue Connector [RecvPkg]"));
  // The job, with its passwords, is held back until a greeting has come.
  EXPECT_EQ(service.Received(), "");
}

TEST_F(QueueHandOffTest, RefusesAServiceOfAnotherUser) {
  // Only root can start a process under another user's account.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the service as another user";
  qp::test::ServiceOfNobody service(kQueuePipeName);
  ASSERT_TRUE(service.ok());
  ComPtr<IMailServer> server = FullServer();
  ExpectFailure(Call(server.get(), folder_.path()), 5, "Queue Connector [Connect]");
  // The refusal belongs to the Connect step, so no byte of the job may have been written.
  EXPECT_TRUE(service.ReceivedNothing());
}

}  // namespace
