// MailClient through IDispatch by name, as a script host drives it:
// properties, the guard, argument checks, the missing back ends, events and
// Cancel, the error record, the transcript and the log file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "client/mail_server.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "platform/sys/errortext.h"
#include "tests/client/support/client_session.h"
#include "tests/client/support/event_sink.h"
#include "tests/client/support/script_host.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Bool;
using qp::test::Long;
using qp::test::Object;
using qp::test::ScriptHost;
using qp::test::Text;
using qp::test::Var;

// What the stand-in connect back end does; reset by every fixture.
std::function<bool(CMailClient&)> g_connect;

// A plain function, because the client takes a function pointer, which cannot carry captures. The
// state of a test travels in g_connect; when that is empty the connect simply succeeds.
bool TestConnect(CMailClient& client, IMailServer*) { return g_connect ? g_connect(client) : true; }

// Builds the text expected for a native error: the system's message, the code and, if given, a
// label, as in "NativeErrorCode: 87 Connect [oServer]". The code is printed as a signed number, so
// 0x80090308 appears as -2146893048.
std::string Native(DWORD code, const char* label = nullptr) {
  std::string text =
      qp::sys::SystemErrorText(code) + "NativeErrorCode: " + std::to_string(static_cast<int32_t>(code));
  if (label) text += std::string(" ") + label;
  return text + "\r\n";
}

// The size check must come first: the sizes are unsigned, and a text shorter than the ending would
// make the subtraction wrap.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Opens a new client session for each test and puts the connect back end back afterwards. Tests
// work on two levels: host_ calls members by name and keeps the error it got, while impl_ reaches
// the fields and methods of the class directly.
class MailClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside Open would only leave Open; the macro also ends SetUp, so g_connect
    // is not touched on a half-built session.
    ASSERT_NO_FATAL_FAILURE(session_.Open());
    g_connect = nullptr;
  }
  void TearDown() override {
    // The back end is set on the class, not on one client, so it would outlast this session and
    // reach the next test. g_connect is emptied too, since its lambda may refer to locals of the
    // finished test.
    CMailClient::SetConnectBackEndForTesting(nullptr);
    g_connect = nullptr;
    session_.Drop();
  }

  // Gives settings for one protocol with a fixed server name. A password is set only for tests
  // that later search the transcript for it.
  ComPtr<IMailServer> NewServer(LONG protocol, const char* password = nullptr) {
    ComPtr<IMailServer> server;
    EXPECT_EQ(CoCreateInstance(CLSID_MailServer, nullptr, CLSCTX_ALL, IID_IMailServer, server.put_void()), S_OK);
    server->put_Protocol(protocol);
    std::u16string name = u"mail.example.com";
    server->put_Server(name.data());
    if (password) server->put_Password(qp::test::U16(password).data());
    return server;
  }

  // Connect with the stand-in back end; POP3 and IMAP4 get a socket so the
  // guard lets them through.
  HRESULT ConnectWith(LONG protocol, std::function<bool(CMailClient&)> work = nullptr,
                      const char* password = nullptr) {
    CMailClient::SetConnectBackEndForTesting(&TestConnect);
    // Both values are captured by copy, because g_connect keeps the lambda after this function has
    // returned. The socket is opened but not connected to anything; work decides whether the
    // connect succeeds, and without work it does.
    g_connect = [protocol, work](CMailClient& client) {
      if (protocol < kProtocolEws) client.m_Socket = ::socket(AF_INET, SOCK_STREAM, 0);
      return work ? work(client) : true;
    };
    ComPtr<IMailServer> server = NewServer(protocol, password);
    return host_->Call("Connect", {Object(server.get())});
  }

  // Has to stay above the three references: members are initialised in order of declaration, and
  // those bind to members of this one.
  qp::test::ClientSession session_;
  // The session's members under the names the tests use.
  ComPtr<IMailClient>& client_ = session_.client;
  // A reference to the pointer, not a copy of it, so it shows what the session holds at the time
  // of use, also when that was filled in after construction.
  CMailClient*& impl_ = session_.impl;
  std::unique_ptr<ScriptHost>& host_ = session_.host;
};

TEST_F(MailClientTest, NewClientDefaults) {
  // Get turns each value into text: booleans become TRUE or FALSE, a null object "null", and an
  // unset variant "EMPTY", which is not the same as the empty text of the string properties.
  const std::vector<std::pair<const char*, std::string>> expected = {
      {"Connected", "FALSE"},     {"Timeout", "60"},          {"RemoveDoubleDot", "TRUE"},
      {"CRLFAfterAppendCommand", "TRUE"}, {"SelectedFolder", "INBOX"}, {"Delimiter", "/"},
      {"CurrentMailServer", "null"}, {"PreviousCommand", ""},  {"Conversation", ""},
      {"LastErrorDescription", ""}, {"LogFileName", ""},        {"Tag", "EMPTY"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(host_->Get(name), value) << name;
}

// Puts each value and reads it back. Timeouts of 5, 0 and -1 all come back as 10, while 600 is
// kept. Bool(1) is non-zero but not VARIANT_TRUE, which is -1, so it switches the property off.
TEST_F(MailClientTest, SettersClampAndTakeOnlyVariantTrue) {
  struct Case {
    const char* name;
    // A function instead of a VARIANT, so that a value is made only when its row runs.
    std::function<VARIANT()> value;
    std::string expected;
  };
  const Case cases[] = {
      {"Timeout", [] { return Long(5); }, "10"},
      {"Timeout", [] { return Long(0); }, "10"},
      {"Timeout", [] { return Long(-1); }, "10"},
      {"Timeout", [] { return Long(600); }, "600"},
      {"RemoveDoubleDot", [] { return Bool(1); }, "FALSE"},
      {"RemoveDoubleDot", [] { return Bool(VARIANT_TRUE); }, "TRUE"},
      {"CRLFAfterAppendCommand", [] { return Bool(1); }, "FALSE"},
      {"CRLFAfterAppendCommand", [] { return Bool(VARIANT_TRUE); }, "TRUE"},
      {"Tag", [] { return Text("kept by the host"); }, "kept by the host"},
      {"LastErrorDescription", [] { return Text("my text \xC3\xA9"); }, "my text \xC3\xA9"},
      {"LogFileName", [] { return Text("/tmp/x.log"); }, "/tmp/x.log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_->Put(c.name, c.value()), S_OK) << c.name;
    EXPECT_EQ(host_->Get(c.name), c.expected) << c.name;
  }
}

// Every guarded member on a client that never connected.
TEST_F(MailClientTest, GuardedMembersFailWith10057) {
  // Parameters as a script passes them: o object (Nothing), s text, l number,
  // b boolean, v variant.
  const std::vector<std::pair<const char*, const char*>> guarded = {
      {"Append", "ov"}, {"AppendEx", "ovsl"}, {"ChangeMailFlags", "os"}, {"Copy", "oo"},
      {"CreateFolder", "os"}, {"Delete", "o"}, {"DeleteFolder", "o"}, {"Expunge", ""}, {"GetMail", "o"},
      {"GetMailHeader", "o"}, {"GetMailInfos", ""}, {"Logout", ""}, {"Quit", ""}, {"Reset", ""},
      {"SearchMail", "s"}, {"SelectFolder", "o"}, {"SubscribeFolder", "o"}, {"UnsubscribeFolder", "o"},
      {"Imap4Folders", ""}, {"RenameFolder", "os"}, {"MarkAsRead", "ob"}, {"RefreshFolders", ""},
      {"Move", "oo"}, {"Undelete", "o"}, {"QueryEWSPublicFolders", ""}, {"NOOP", ""}, {"WaitNewEmail", "l"},
      {"GetMailCount", ""}, {"GetMailInfoList", ""}, {"GetFolderList", ""}, {"GetEWSPublicFolderList", ""},
      {"GetEWSCategories", "o"}, {"UpdateEWSCategories", "oo"}, {"FetchMails", "b"}, {"SearchMailList", "s"},
      {"GetCategories", "o"}, {"SetCategories", "oo"}, {"GetFollowUpFlag", "o"}, {"SetFollowUpFlag", "os"},
      {"ReConnect", ""},
  };
  // Turns the letters into arguments, so "ovsl" becomes Nothing, "data", "x" and 0. The objects
  // are null on purpose: the expected error is 10057 and not 87, which shows that the guard comes
  // before the argument check.
  for (const auto& [name, kinds] : guarded) {
    std::vector<VARIANT> args;
    for (const char* k = kinds; *k; ++k) {
      switch (*k) {
        case 'o': args.push_back(Object(nullptr)); break;
        case 's': args.push_back(Text("x")); break;
        case 'l': args.push_back(Long(0)); break;
        case 'b': args.push_back(Bool(VARIANT_FALSE)); break;
        default: args.push_back(Text("data")); break;
      }
    }
    EXPECT_EQ(host_->Call(name, args), DISP_E_EXCEPTION) << name;
    // 0x80072749 is the Win32 form of the code: 0x80070000 with 10057, which is 0x2749, in the low
    // half.
    EXPECT_EQ(static_cast<ULONG>(host_->scode), 0x80072749u) << name;
    EXPECT_EQ(host_->source, "QuillpostObj.MailClient.1") << name;
    EXPECT_EQ(host_->description, Native(10057)) << name;
    EXPECT_EQ(host_->Get("LastErrorDescription"), Native(10057)) << name;
  }
}

TEST_F(MailClientTest, MissingArgumentsNameTheMethodAndTheArgument) {
  // Connect is not behind the guard, so even on a client that is not connected its null argument
  // is what gets reported.
  ASSERT_EQ(host_->Call("Connect", {Object(nullptr)}), DISP_E_EXCEPTION);
  EXPECT_EQ(host_->description, Native(87, "Connect [oServer]"));
  // The client must be connected from here on; otherwise the calls below would stop at the guard
  // with 10057 before looking at their arguments.
  ASSERT_EQ(ConnectWith(kProtocolPop3), S_OK);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Delete", "Delete [oInfo]"}, {"Undelete", "Undelete [oInfo]"}, {"GetMail", "GetMail [oInfo]"},
      {"GetMailHeader", "GetMailHeader [oInfo]"}, {"SelectFolder", "SelectFolder [oFolder]"},
      {"DeleteFolder", "DeleteFolder [oFolder]"}, {"Copy", "Copy [oInfo]"}, {"Move", "Move [oInfo]"},
      {"MarkAsRead", "MarkAsRead [oInfo]"}, {"Append", "Append [oFolder]"},
  };
  for (const auto& [name, label] : cases) {
    // Starts with the null object and adds what the method needs besides. Copy and Move get two
    // nulls, and the label shows that the first one, oInfo, is reported.
    std::vector<VARIANT> args = {Object(nullptr)};
    if (std::string(name) == "Copy" || std::string(name) == "Move") args.push_back(Object(nullptr));
    if (std::string(name) == "MarkAsRead") args.push_back(Bool(VARIANT_TRUE));
    if (std::string(name) == "Append") args.push_back(Text("data"));
    EXPECT_EQ(host_->Call(name, args), DISP_E_EXCEPTION) << name;
    // 87 is 0x57, hence 0x80070057.
    EXPECT_EQ(static_cast<ULONG>(host_->scode), 0x80070057u) << name;
    EXPECT_EQ(host_->description, Native(87, label)) << name;
  }
}

// Until a protocol's back end exists, its operations fail and say which.
TEST_F(MailClientTest, MissingBackEndsFailNamingProtocolAndOperation) {
  const char* names[] = {"POP3", "IMAP4", "Exchange Web Services", "Exchange WebDAV", "Microsoft Graph"};
  // POP3 and IMAP4 have their back ends; the HTTP protocols do not yet.
  for (LONG protocol = 2; protocol <= 4; ++protocol) {
    ComPtr<IMailServer> server = NewServer(protocol, "topsecret");
    EXPECT_EQ(host_->Call("Connect", {Object(server.get())}), DISP_E_EXCEPTION) << protocol;
    // The status carries the same code as the text: 50 is 0x32.
    EXPECT_EQ(static_cast<ULONG>(host_->scode), 0x80070032u) << protocol;
    std::string text = std::string("The ") + names[protocol] +
                       " protocol has no back end for the operation(Connect) in this build.\r\n"
                       "NativeErrorCode: 50\r\n";
    EXPECT_EQ(host_->description, text);
    EXPECT_EQ(host_->Get("Connected"), "FALSE");
    EXPECT_EQ(host_->Get("CurrentMailServer"), "object") << "a failed Connect keeps the copy";
    // The transcript opens with a blank line, lists the settings up to ProxyProtocol and, after
    // another blank line, ends in the error text. The password must not show up among the
    // settings.
    std::string conversation = host_->Get("Conversation");
    EXPECT_EQ(conversation.substr(0, 2), "\r\n");
    EXPECT_NE(conversation.find("\r\nServer: mail.example.com\r\n"), std::string::npos);
    EXPECT_NE(conversation.find("ProxyProtocol: Socks5\r\n\r\n" + text), std::string::npos);
    EXPECT_EQ(conversation.find("topsecret"), std::string::npos);
  }
}

// Operations the protocol lacks are server refusals (0x80020009), recorded.
TEST_F(MailClientTest, ProtocolRefusals) {
  struct Case {
    LONG protocol;
    const char* method;
    std::string text;
    // False for FetchMails alone: its text, which has no line end, reaches the caller and
    // LastErrorDescription but must not end the transcript.
    bool recorded;
  };
  const Case cases[] = {
      {kProtocolPop3, "GetCategories", "Mail Server: -ERR POP3 protocol doesn't support the operation!\r\n", true},
      {kProtocolImap4, "GetFollowUpFlag", "Mail Server: BAD IMAP4 protocol doesn't support the operation!\r\n", true},
      {kProtocolWebDav, "GetCategories", "Mail Server: 500 WebDAV protocol doesn't support the operation!\r\n", true},
      {kProtocolPop3, "WaitNewEmail", "Mail Server: -ERR POP3 protocol doesn't support the operation(IDLE)!\r\n", true},
      {kProtocolGraph, "WaitNewEmail",
       "Mail Server: 500 Ms Graph API protocol doesn't support the operation(IDLE)!\r\n", true},
      {kProtocolGraph, "FetchMails", "Mail Server: 500 Ms Graph API doesn't support this method!", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ConnectWith(c.protocol), S_OK);
    // Two ways lead to the same checks. WaitNewEmail and FetchMails go by name through the host;
    // the category and flag calls go through the vtable, and their error is then copied into the
    // host's fields by hand.
    HRESULT hr;
    std::string method = c.method;
    if (method == "WaitNewEmail") {
      hr = host_->Call(c.method, {Long(10)});
    } else if (method == "FetchMails") {
      hr = host_->Call(c.method, {Bool(VARIANT_FALSE)});
    } else {
      // No MailInfo class yet: the refusal comes before the item is used,
      // so any non-null pointer stands for it, through the vtable.
      auto* info = reinterpret_cast<IMailInfo*>(impl_);
      ComPtr<ICategoryCollection> categories;
      BSTR flag = nullptr;
      hr = method == "GetCategories" ? client_->GetCategories(info, categories.put())
                                     : client_->GetFollowUpFlag(info, &flag);
      // The call is expected to fail, so flag is normally still null, which SysFreeString accepts.
      SysFreeString(flag);
      ComPtr<IErrorInfo> error;
      // GetErrorInfo hands over the error object of this thread and clears it there, so it has to
      // be fetched before another call can replace it.
      ASSERT_EQ(GetErrorInfo(0, error.put()), S_OK);
      BSTR description = nullptr;
      error->GetDescription(&description);
      host_->description = description ? qp::test::U8(description) : "";
      SysFreeString(description);
      // A vtable call returns the status itself, whereas a call by name returns DISP_E_EXCEPTION
      // and keeps the status in scode. These two lines bring the first form into the second.
      host_->scode = hr;
      hr = DISP_E_EXCEPTION;
    }
    EXPECT_EQ(hr, DISP_E_EXCEPTION) << c.method;
    EXPECT_EQ(static_cast<ULONG>(host_->scode), 0x80020009u) << c.method;
    EXPECT_EQ(host_->description, c.text);
    // Compares two booleans, so a text that was recorded although the row says it should not be
    // fails as well.
    EXPECT_EQ(EndsWith(host_->Get("Conversation"), c.text), c.recorded) << c.method;
    EXPECT_TRUE(impl_->m_ServerCode.empty()) << "the raise empties the pending refusal";
    EXPECT_EQ(host_->Get("LastErrorDescription"), c.text);
  }
}

// Each row leaves one kind of error in the client and lets Connect fail, then checks status, text,
// last error and the end of the transcript.
TEST_F(MailClientTest, ErrorRecordStatusesAndTexts) {
  struct Case {
    const char* what;
    std::function<void(CMailClient&)> fail;
    ULONG scode;
    std::string description;
  };
  // Small codes go into the 0x8007 form: 10060 is 0x274C and 1223 is 0x4C7. With both a refusal
  // and a cancel pending, the status comes from the refusal and the text from the cancel. Large
  // codes keep their value, but 0x00090312 gets the top bit in the status, while its text still
  // shows the plain 590610.
  const Case cases[] = {
      {"time-out", [](CMailClient& c) { c.SetNativeError(10060); }, 0x8007274Cu, Native(10060)},
      {"refusal in UTF-8",
       [](CMailClient& c) { c.SetServerRefusal("-ERR", "Mail Server: -ERR Zugriff verweigert \xC3\xBC\r\n"); },
       0x80020009u, "Mail Server: -ERR Zugriff verweigert \xC3\xBC\r\n"},
      {"cancel", [](CMailClient& c) { c.m_Cancelled = true; }, 0x800704C7u, Native(1223)},
      {"cancel and refusal",
       [](CMailClient& c) {
         c.SetServerRefusal("NO", "Mail Server: NO\r\n");
         c.m_Cancelled = true;
       },
       0x80020009u, Native(1223)},
      {"negative code kept", [](CMailClient& c) { c.SetNativeError(0x80090308u, "SSL"); }, 0x80090308u,
       Native(0x80090308u, "SSL")},
      // An informational status must not come back as a success.
      {"positive large code", [](CMailClient& c) { c.SetNativeError(0x00090312u, "SSL"); }, 0x80090312u,
       Native(0x00090312u, "SSL")},
  };
  for (const Case& c : cases) {
    // The lambda takes its own copy, because g_connect holds it longer than this row lasts.
    auto fail = c.fail;
    // EWS is used because it needs no socket. Returning false is what makes Connect raise the
    // error that fail has just set.
    EXPECT_EQ(ConnectWith(kProtocolEws, [fail](CMailClient& client) {
                fail(client);
                return false;
              }),
              DISP_E_EXCEPTION)
        << c.what;
    EXPECT_EQ(static_cast<ULONG>(host_->scode), c.scode) << c.what;
    EXPECT_EQ(host_->description, c.description) << c.what;
    EXPECT_EQ(host_->source, "QuillpostObj.MailClient.1");
    EXPECT_EQ(host_->Get("LastErrorDescription"), c.description) << c.what;
    EXPECT_TRUE(EndsWith(host_->Get("Conversation"), c.description)) << c.what;
  }
  // The host's own text does not change the status of the next failure.
  EXPECT_EQ(host_->Put("LastErrorDescription", Text("set by the host")), S_OK);
  EXPECT_EQ(host_->Get("LastErrorDescription"), "set by the host");
  // Close succeeds although the last Connect failed. The NOOP after it then meets the guard and
  // gets 0x80072749, untouched by the text the host has put in.
  EXPECT_EQ(host_->Call("Close"), S_OK);
  EXPECT_EQ(host_->Call("NOOP"), DISP_E_EXCEPTION);
  EXPECT_EQ(static_cast<ULONG>(host_->scode), 0x80072749u);
}

TEST_F(MailClientTest, EventsReachTheSinkWithTheirArguments) {
  qp::test::EventSink sink;
  ASSERT_TRUE(sink.Advise(client_.get()));
  // Serves merely as an object to pass along with OnReceivingDataStream; the sink notes it as
  // "DISPATCH" without looking inside.
  ComPtr<IMailServer> info = NewServer(0);
  ASSERT_EQ(ConnectWith(kProtocolImap4,
                        [&](CMailClient& c) {
                          // A call that is not cancelled returns false, so the chain goes on to
                          // the next event; a single true would cut it short and leave names
                          // missing below. The order here is the order of the expected names. The
                          // lengths are byte counts with the line end: 12 and 10.
                          bool cancelled = c.IdleCancelled() || c.ConnectedCancelled() || c.SecuringCancelled() ||
                                           c.SendCommandCancelled("A0001 NOOP\r\n", 12, false) ||
                                           c.ReceiveResponseCancelled("A0001 OK\r\n", 10, false) ||
                                           c.AuthorizedCancelled() || c.SendingDataStreamCancelled(10, 20) ||
                                           c.ReceivingDataStreamCancelled(info.get(), 5, 50) || c.QuitCancelled();
                          return !cancelled;
                        }),
            S_OK);
  const std::vector<std::string> names = {"OnIdle", "OnConnected", "OnSecuring", "OnSendCommand",
                                          "OnReceiveResponse", "OnAuthorized", "OnSendingDataStream",
                                          "OnReceivingDataStream", "OnQuit"};
  ASSERT_EQ(sink.Names(), names);
  // Runs parallel to names, with an empty list for events that have no arguments besides sender
  // and cancel.
  const std::vector<std::vector<std::string>> args = {
      {}, {}, {}, {"BYTES:A0001 NOOP\r\n", "BOOL:FALSE"}, {"BYTES:A0001 OK\r\n", "BOOL:FALSE"}, {},
      {"I4:10", "I4:20"}, {"DISPATCH", "I4:5", "I4:50"}, {}};
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(sink.events[i].args, args[i]) << names[i];
    EXPECT_EQ(sink.events[i].sender, host_->get()) << names[i];
    EXPECT_EQ(sink.events[i].cancelSeen, VARIANT_FALSE) << names[i];
  }
  EXPECT_EQ(host_->Get("Connected"), "TRUE");
  // The sink is a local, so it is taken off the client before it goes out of scope.
  sink.Unadvise();
}

TEST_F(MailClientTest, OnlyVariantTrueCancelsAndTheOperationFailsWith1223) {
  struct Case {
    VARIANT_BOOL answer;
    HRESULT status;
  };
  // All three answers run on the same client, with the cancelling one first, so the later connects
  // also show that a cancel does not carry over. The 1 is non-zero but not VARIANT_TRUE and must
  // not cancel.
  for (const Case& c : {Case{VARIANT_TRUE, DISP_E_EXCEPTION}, Case{1, S_OK}, Case{VARIANT_FALSE, S_OK}}) {
    qp::test::EventSink sink;
    sink.cancelWith["OnIdle"] = c.answer;
    ASSERT_TRUE(sink.Advise(client_.get()));
    // The back end passes the answer on: a cancelled event makes it return false, and Connect then
    // fails with 1223, which is 0x4C7 in the status.
    EXPECT_EQ(ConnectWith(kProtocolPop3, [](CMailClient& client) { return !client.IdleCancelled(); }), c.status)
        << c.answer;
    if (c.status != S_OK) {
      EXPECT_EQ(static_cast<ULONG>(host_->scode), 0x800704C7u);
      EXPECT_EQ(host_->description, Native(1223));
      EXPECT_EQ(host_->Get("Connected"), "FALSE");
    }
    EXPECT_FALSE(impl_->m_Cancelled) << "the raise clears the mark";
    sink.Unadvise();
  }
}

TEST_F(MailClientTest, TwoSinksShareCancelAndOtherThreadsFireNothing) {
  qp::test::EventSink first, second;
  first.cancelWith["OnIdle"] = VARIANT_TRUE;
  ASSERT_TRUE(first.Advise(client_.get()));
  ASSERT_TRUE(second.Advise(client_.get()));
  // Starts as true, so the later check for false proves that the worker's call really returned
  // that.
  bool otherThreadCancelled = true;
  EXPECT_EQ(ConnectWith(kProtocolPop3,
                        [&](CMailClient& c) {
                          // The worker is joined before the back end's own call. An event fired
                          // from there would be in the lists first and make the counts 2.
                          std::thread worker([&] { otherThreadCancelled = c.IdleCancelled(); });
                          worker.join();
                          return !c.IdleCancelled();
                        }),
            DISP_E_EXCEPTION);
  EXPECT_FALSE(otherThreadCancelled);
  ASSERT_EQ(first.events.size(), 1u) << "nothing from the worker thread";
  ASSERT_EQ(second.events.size(), 1u);
  // The sinks are called in the order in which they were advised and share one cancel value: the
  // first finds it FALSE and sets it, so the second already sees TRUE.
  EXPECT_EQ(first.events[0].cancelSeen, VARIANT_FALSE);
  EXPECT_EQ(second.events[0].cancelSeen, VARIANT_TRUE);
  first.Unadvise();
  second.Unadvise();
}

// Connect makes its calling thread the owner: events follow it there.
TEST_F(MailClientTest, ConnectMovesTheEventsToItsThread) {
  qp::test::EventSink sink;
  ASSERT_TRUE(sink.Advise(client_.get()));
  CMailClient::SetConnectBackEndForTesting(&TestConnect);
  // Set by hand instead of through ConnectWith, because Connect has to be called on the worker
  // thread and not through the host here.
  g_connect = [](CMailClient& c) { return !c.IdleCancelled(); };
  ComPtr<IMailServer> server = NewServer(kProtocolEws);
  // Written by the worker and read only after join, so it needs no lock.
  std::thread::id workerId;
  std::thread worker([&] {
    workerId = std::this_thread::get_id();
    // A failed ASSERT leaves just this lambda. The thread needs its own COM initialisation before
    // it uses the client.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(client_->Connect(server.get()), S_OK);
    CoUninitialize();
  });
  worker.join();
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].thread, workerId);
  // Back on the creating thread the same call reports no cancel and fires no event, so the count
  // stays at 1.
  EXPECT_FALSE(impl_->IdleCancelled());
  EXPECT_EQ(sink.events.size(), 1u) << "the creating thread is no longer the owner";
  sink.Unadvise();
}

TEST_F(MailClientTest, TranscriptAboveFourMegabytesIsReplaced) {
  const std::string notice = "Too many content in Conversation (more than 4MB), clear now.\r\n";
  // 0x400000 is 4,194,304 bytes, the largest size that is kept; one byte more is over the limit.
  for (size_t size : {size_t{0x400000}, size_t{0x400001}}) {
    ASSERT_EQ(ConnectWith(kProtocolEws,
                          [size](CMailClient& c) {
                            // Connect has already written the settings, so just the rest is filled
                            // up to reach exactly size. What is there must be shorter than size,
                            // or the unsigned subtraction would wrap.
                            c.RecordText(std::string(size - c.m_Conversation.size(), 'x'));
                            return true;
                          }),
              S_OK);
    ASSERT_EQ(impl_->m_Conversation.size(), size);
    // The call fails, and its error text is the next thing recorded. That brings the size check
    // into play: a transcript of exactly 4 MB grows by the text, while a larger one is replaced by
    // the notice with the text after it.
    EXPECT_EQ(host_->Call("GetMailInfos"), DISP_E_EXCEPTION);
    const std::string& after = impl_->m_Conversation;
    if (size == 0x400000) {
      EXPECT_EQ(after.size(), size + host_->description.size()) << "exactly 4 MB stays";
    } else {
      EXPECT_EQ(after, notice + host_->description);
    }
  }
}

// Records lines of several kinds and compares the transcript and the log file with one expected
// text, then searches both for the secrets that went in.
TEST_F(MailClientTest, CredentialsAreMaskedInTranscriptAndLog) {
  qp::test::TempDir dir;
  const std::string log = dir.file("client.log");
  qp::test::WriteFile(log, "");  // an existing file keeps its content
  ::chmod(log.c_str(), 0600);
  qp::test::WriteFile(log, "earlier line\r\n");
  const std::string fresh = dir.file("fresh.log");
  EXPECT_EQ(host_->Put("LogFileName", Text(fresh.c_str())), S_OK);
  EXPECT_EQ(host_->Call("WriteLog", {Text("first\r\n")}), S_OK);
  // The file did not exist before WriteLog, so its mode shows what the client itself asked for.
  struct stat st{};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "created owner-only";

  EXPECT_EQ(host_->Put("LogFileName", Text(log.c_str())), S_OK);
  const std::string longPass = "PASS " + std::string(260, 'p') + "\r\n";
  ASSERT_EQ(ConnectWith(
                kProtocolPop3,
                [&](CMailClient& c) {
                  // The calls cover the forms of RecordText: a pointer with a byte count (14 with
                  // the line end), a string, and a third argument that is recorded in place of the
                  // line. The LOGIN line also loses its tag and user name, which become [seq] and
                  // [user].
                  c.RecordText("PASS hunter2\r\n", 14);
                  c.RecordText(std::string("A0001 LOGIN alice hunter2\r\n"));
                  c.RecordText("AUTH XOAUTH2 dG9rZW4=\r\n", 23, "AUTH XOAUTH2 ******\r\n");
                  c.RecordText(longPass);
                  // While this flag is set, a line that begins with PASS is message content and
                  // must be recorded as it is. It is taken back at once, so that later lines are
                  // treated as commands again.
                  c.m_SendingDataStream = true;
                  c.RecordText(std::string("PASS in a message body\r\n"));
                  c.m_SendingDataStream = false;
                  return true;
                },
                "topsecret"),
            S_OK);
  // An empty text adds nothing, not even a blank line: in the log, "from the host" follows
  // directly on the recorded lines.
  EXPECT_EQ(host_->Call("WriteLog", {Text("")}), S_OK);
  EXPECT_EQ(host_->Call("WriteLog", {Text("from the host\r\n")}), S_OK);

  // WriteLog goes to the file alone, so the transcript ends with this text while the log has the
  // host's line after it.
  const std::string recorded = "PASS ******\r\n[seq] LOGIN [user] ******\r\nAUTH XOAUTH2 ******\r\n" + longPass +
                               "PASS in a message body\r\n";
  std::string conversation = host_->Get("Conversation");
  std::string logText = qp::test::ReadFile(log);
  EXPECT_TRUE(EndsWith(conversation, recorded));
  EXPECT_TRUE(EndsWith(logText, recorded + "from the host\r\n"));
  // Searching backwards from position 0 tests for a prefix. The second line end is the blank line
  // with which the transcript opens.
  EXPECT_EQ(logText.rfind("earlier line\r\n\r\n", 0), 0u) << "appended to what was there";
  // 14 is the length of "earlier line" with its line end; what follows must equal the transcript
  // byte for byte.
  EXPECT_EQ(logText.substr(14), conversation + "from the host\r\n") << "the log holds the same lines";
  for (const std::string& text : {conversation, logText}) {
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("topsecret"), std::string::npos);
    EXPECT_EQ(text.find("dG9rZW4="), std::string::npos);
    EXPECT_EQ(text.find("alice"), std::string::npos);
  }
}

TEST_F(MailClientTest, NoLogFileWritesNothing) {
  qp::test::TempDir dir;
  ASSERT_EQ(ConnectWith(kProtocolPop3, [](CMailClient& c) {
              c.RecordText(std::string("+OK\r\n"));
              return true;
            }),
            S_OK);
  // With no file name set the call still succeeds, and the transcript below ends with the server's
  // line, not with this text.
  EXPECT_EQ(host_->Call("WriteLog", {Text("nowhere\r\n")}), S_OK);
  EXPECT_TRUE(EndsWith(host_->Get("Conversation"), "+OK\r\n"));
  // The folders in this path do not exist, so the file cannot be created. Putting the name
  // succeeds all the same.
  EXPECT_EQ(host_->Put("LogFileName", Text(dir.file("no/such/dir.log").c_str())), S_OK);
  EXPECT_EQ(host_->Call("WriteLog", {Text("lost\r\n")}), S_OK) << "log failures are silent";
}

// Two clients on two threads append to one log: no line is lost.
TEST_F(MailClientTest, ConcurrentLogWritersLoseNoLine) {
  qp::test::TempDir dir;
  const std::string log = dir.file("shared.log");
  constexpr int kLines = 300;
  // Each thread has its own client, so the file is the one thing they share. The name goes
  // straight into the field and the lines straight to AppendToLogFile, without host or transcript.
  auto writer = [&](char tag) {
    ComPtr<IMailClient> client;
    ASSERT_EQ(qp::frame::CreateObject<CMailClient>(nullptr, IID_IMailClient, client.put_void()), S_OK);
    auto* impl = static_cast<CMailClient*>(client.get());
    impl->m_LogFileName = log;
    for (int i = 0; i < kLines; ++i) {
      std::string line = std::string(1, tag) + std::to_string(i) + "\r\n";
      impl->AppendToLogFile(line.data(), line.size());
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::string text = qp::test::ReadFile(log);
  for (char tag : {'a', 'b'}) {
    for (int i = 0; i < kLines; ++i) {
      // The line end is part of the search, so "a1" is not found inside "a10", and a line torn
      // apart by the other writer would be missed.
      EXPECT_NE(text.find(std::string(1, tag) + std::to_string(i) + "\r\n"), std::string::npos) << tag << i;
    }
  }
  // 600 line ends in total: with every line found above, this rules out doubled and stray ones.
  EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\n')), 2 * kLines);
}

// A client that was never connected has no settings to go back to, so ReConnect fails with 10057.
TEST_F(MailClientTest, ReConnectAndCloseKeepTheSettings) {
  EXPECT_EQ(host_->Call("ReConnect"), DISP_E_EXCEPTION);
  EXPECT_EQ(host_->description, Native(10057));
  ASSERT_EQ(ConnectWith(kProtocolPop3), S_OK);
  // Close ends the connection but keeps the copied settings. ReConnect takes no argument and
  // depends on them; the test back end is still installed as well.
  EXPECT_EQ(host_->Call("Close"), S_OK);
  EXPECT_EQ(host_->Get("Connected"), "FALSE");
  EXPECT_EQ(host_->Get("CurrentMailServer"), "object");
  EXPECT_EQ(host_->Call("ReConnect"), S_OK);
  EXPECT_EQ(host_->Get("Connected"), "TRUE");
  EXPECT_EQ(host_->Call("RefreshMailInfos"), S_OK);
}

}  // namespace

// Without the class registered, MailServer.Copy gives nothing: Connect
// fails clearly instead of working on a null copy.
TEST(MailClientAlone, ConnectFailsWhenTheSettingsCannotBeCopied) {
  // Outside the fixture there is no session, so COM is started here by hand, without registering
  // the classes.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    // The inner block makes both pointers release their objects before CoUninitialize runs.
    ComPtr<IMailClient> client;
    ASSERT_EQ(qp::frame::CreateObject<CMailClient>(nullptr, IID_IMailClient, client.put_void()), S_OK);
    ComPtr<IMailServer> server;
    // Made directly from the class, since CoCreateInstance would need the registration that this
    // test leaves out.
    ASSERT_EQ(qp::frame::CreateObject<CMailServer>(nullptr, IID_IMailServer, server.put_void()), S_OK);
    // 14 is 0xE, so the status is 0x8007000E, the same value as E_OUTOFMEMORY.
    EXPECT_EQ(client->Connect(server.get()), static_cast<HRESULT>(0x8007000Eu));
    auto* impl = static_cast<CMailClient*>(client.get());
    EXPECT_EQ(impl->m_LastErrorDescription,
              "The server settings could not be copied (MailServer.Copy gave no object).\r\n"
              "NativeErrorCode: 14 Connect [oServer]\r\n");
    // Starts as TRUE, so the check for FALSE proves that the getter wrote to it.
    VARIANT_BOOL connected = VARIANT_TRUE;
    EXPECT_EQ(client->get_Connected(&connected), S_OK);
    EXPECT_EQ(connected, VARIANT_FALSE);
  }
  CoUninitialize();
}

// A worker thread holds and releases the client while the host's thread
// does the same: the count must not lose a step.
TEST(MailClientAlone, ReferencesFromSeveralThreadsBalance) {
  // This pointer keeps one reference throughout, so the pairs below cannot bring the count to zero
  // and destroy the client in the middle of the loop.
  ComPtr<IMailClient> client;
  ASSERT_EQ(qp::frame::CreateObject<CMailClient>(nullptr, IID_IMailClient, client.put_void()), S_OK);
  std::vector<std::thread> threads;
  // Four threads with 20000 pairs each give lost updates a fair chance to show if the count were
  // not atomic.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        client->AddRef();
        client->Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // The count goes from 1 to 2 and back, and Release returns what is left: just the reference of
  // client. A lost step in the threads would leave another number.
  client->AddRef();
  EXPECT_EQ(client->Release(), 1u);
}
