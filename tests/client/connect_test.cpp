// Connect, the logins and Close against a scripted server, through IDispatch
// by name: the dialogues line by line, time-outs, cancel, a tagged line
// merged with an untagged one, and the refusals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "platform/sys/errortext.h"
#include "tests/client/support/event_sink.h"
#include "tests/client/support/fake_clock.h"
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
using Step = ScriptedServer::Step;

// Builds the exact description a system error must produce: the platform's own text, the code as a
// signed decimal, an optional label and a line end. Native(87, "Connect [User]") ends in
// "NativeErrorCode: 87 Connect [User]\r\n". Taking the text from SystemErrorText keeps its wording
// out of the tests.
std::string Native(DWORD code, const char* label = nullptr) {
  std::string text =
      qp::sys::SystemErrorText(code) + "NativeErrorCode: " + std::to_string(static_cast<int32_t>(code));
  if (label) text += std::string(" ") + label;
  return text + "\r\n";
}

// Filled by position, so the member order matters to the braced lists in the tests:
// {kProtocolImap4, 3} keeps alice and secret, and {} is a plain POP3 login.
struct Settings {
  LONG protocol = kProtocolPop3;
  // The scripts show the choice: 0 logs in with USER/PASS or LOGIN, 1 with APOP or CRAM-MD5, 2
  // with NTLM and 3 with XOAUTH2.
  LONG authType = 0;
  const char* user = "alice";
  const char* password = "secret";
};

// Holds one client at a time with its script host and event sink. Tests either drive host_
// themselves or hand a whole dialogue to ConnectTo, which replaces the client first and leaves it
// in place for later checks.
class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.ok());
    // Registration comes before the first CoCreateInstance in NewServer, which finds the mail
    // server class by its CLSID.
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    NewClient();
  }
  // The client goes first, because COM objects must be released before CoUninitialize.
  void TearDown() override {
    DropClient();
    CoUninitialize();
  }

  // A new client (its tags start at A0001), the sink advised on it.
  void NewClient() {
    // The sink has to leave the old client while that client still exists, so the drop comes
    // before client_ is overwritten.
    DropClient();
    ASSERT_EQ(qp::frame::CreateObject<CMailClient>(nullptr, IID_IMailClient, client_.put_void()), S_OK);
    // A borrowed pointer to the object client_ owns, for members the dispatch interface does not
    // offer. It holds no reference and is valid only until the next DropClient.
    impl_ = static_cast<CMailClient*>(client_.get());
    if (clock_) impl_->SetClockForTesting(clock_);
    host_ = std::make_unique<ScriptHost>(client_.get());
    // Only the recorded events are cleared. cancelWith and onEvent stay, so a cancel set up before
    // ConnectTo still acts on the client that ConnectTo creates.
    sink_.events.clear();
    ASSERT_TRUE(sink_.Advise(client_.get()));
  }
  // Releases in dependency order: the sink's connection, the script host, then the client
  // reference. It also runs when there is no client yet, on the first NewClient of a test.
  void DropClient() {
    sink_.Unadvise();
    host_.reset();
    client_.Reset();
  }

  // The status the host sees: the raised one.
  HRESULT Status(HRESULT hr) const { return hr == DISP_E_EXCEPTION ? host_->scode : hr; }

  // Sets the properties by name, as a script would, on an object independent of the client. The
  // server is the loopback address with the port the scripted server listens on.
  ComPtr<IMailServer> NewServer(int port, const Settings& s) {
    ComPtr<IMailServer> server;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_EQ(CoCreateInstance(CLSID_MailServer, nullptr, CLSCTX_ALL, IID_IMailServer, server.put_void()), S_OK);
    ScriptHost settings(server.get());
    settings.Put("Server", Text("127.0.0.1"));
    settings.Put("Port", Long(port));
    settings.Put("Protocol", Long(s.protocol));
    settings.Put("AuthType", Long(s.authType));
    settings.Put("User", Text(s.user));
    settings.Put("Password", Text(s.password));
    return server;
  }

  // Runs Connect against the script; the script must have gone as written.
  // On a new client.
  HRESULT ConnectTo(std::vector<Step> script, const Settings& settings = {}) {
    // host_ and impl_ refer to this run's client from here on, so a caller reads description,
    // Conversation or Delimiter of the latest run only.
    NewClient();
    ScriptedServer server(std::move(script));
    ComPtr<IMailServer> mailServer = NewServer(server.port(), settings);
    HRESULT hr = host_->Call("Connect", {Object(mailServer.get())});
    // Closes whatever Connect returned, before the server is asked for its result. The outcome of
    // Connect is already held in hr and is not changed by this.
    impl_->Close();
    // Finish returns the deviations from the script as text, so an empty string means every step
    // went as written.
    EXPECT_EQ(server.Finish(), "");
    received_ = server.Received();
    // A raised exception reaches the caller as DISP_E_EXCEPTION; Status swaps it for the scode the
    // host recorded, which lets tests compare with the real error.
    return Status(hr);
  }

  // Declared first and so destroyed last, after the client, the host and the sink, whose code may
  // live in the loaded module.
  qp::test::LoadedModule module_;
  ComPtr<IMailClient> client_;
  CMailClient* impl_ = nullptr;
  std::unique_ptr<ScriptHost> host_;
  qp::test::EventSink sink_;
  // What the server recorded during the last ConnectTo. Tests that drive host_ directly do not
  // update it.
  std::string received_;
  // Borrowed, and handed to each client made while it is set. A test that points it at a local
  // clock must drop the client and null it before that clock goes out of scope.
  qp::client::Clock* clock_ = nullptr;
};

TEST_F(ConnectTest, Pop3UserPassWithEventsInOrderAndThePasswordMasked) {
  // The server exists before the settings do, because its port is needed for them.
  ScriptedServer server({ScriptedServer::Send("+OK ready\r\n"), ScriptedServer::Expect("USER alice\r\n"),
                         ScriptedServer::Send("+OK\r\n"), ScriptedServer::Expect("PASS secret\r\n"),
                         ScriptedServer::Send("+OK logged in\r\n")});
  ComPtr<IMailServer> mailServer = NewServer(server.port(), {});
  qp::test::TempDir dir;
  std::string log = dir.file("client.log");
  // Set before Connect so that the log covers the conversation from its first line; otherwise the
  // comparison of the two below could not hold.
  host_->Put("LogFileName", Text(log.c_str()));
  ASSERT_EQ(host_->Call("Connect", {Object(mailServer.get())}), S_OK) << host_->description;
  EXPECT_EQ(host_->Get("Connected"), "TRUE");
  EXPECT_EQ(host_->Get("Delimiter"), "/");
  // The command is kept in its masked form, so even a host that asks for the last command cannot
  // read the password back.
  EXPECT_EQ(host_->Get("PreviousCommand"), "PASS ******\r\n");
  std::string conversation = host_->Get("Conversation");
  std::string port = std::to_string(server.port());
  // One unbroken piece is searched for, which fixes the order of the lines as well as their text.
  // Server lines appear as received.
  EXPECT_NE(conversation.find("Connecting 127.0.0.1 " + port + "\r\nConnected\r\n+OK ready\r\nUSER alice\r\n"
                              "+OK\r\nPASS ******\r\n+OK logged in\r\n"),
            std::string::npos)
      << conversation;
  // The masked line above does not rule out a second, unmasked copy elsewhere, so the whole
  // transcript is searched.
  EXPECT_EQ(conversation.find("secret"), std::string::npos);
  EXPECT_EQ(qp::test::ReadFile(log), conversation) << "the log receives the same forms";

  std::vector<std::string> names;
  // OnIdle depends on how long the client waits for the server, so its count varies from run to
  // run and is left out.
  for (const std::string& name : sink_.Names())
    if (name != "OnIdle") names.push_back(name);
  // Three responses for two commands: the greeting has no command before it, and then USER and
  // PASS get one reply each. OnAuthorized comes only after the last reply.
  EXPECT_EQ(names, (std::vector<std::string>{"OnConnected", "OnReceiveResponse", "OnSendCommand",
                                             "OnReceiveResponse", "OnSendCommand", "OnReceiveResponse",
                                             "OnAuthorized"}));
  ASSERT_EQ(host_->Call("Close"), S_OK);
  EXPECT_EQ(host_->Get("Connected"), "FALSE");
  // Closing a client that is already closed succeeds too.
  EXPECT_EQ(host_->Call("Close"), S_OK);
  EXPECT_EQ(server.Finish(), "");
}

// The POP3 login a log-file test connects through.
std::vector<Step> Pop3Login() {
  // Matches the default Settings, so it fits a server made with NewServer(port, {}) and no other
  // credentials.
  return {ScriptedServer::Send("+OK ready\r\n"), ScriptedServer::Expect("USER alice\r\n"),
          ScriptedServer::Send("+OK\r\n"), ScriptedServer::Expect("PASS secret\r\n"),
          ScriptedServer::Send("+OK in\r\n")};
}

// Opens the FIFO for reading if Connect is still held after a while, so a
// client stuck in open() is released and the test fails instead of hanging.
class FifoWatchdog {
 public:
  // Starts the waiting thread at once, so the object must be created before the Connect it guards.
  explicit FifoWatchdog(std::string path)
      : path_(std::move(path)), thread_([this] {
          std::unique_lock<std::mutex> hold(lock_);
          // The predicate covers a Stop that came before the wait began as well as spurious
          // wake-ups. A true result means Stop was called in time and the FIFO is left alone.
          if (done_cv_.wait_for(hold, std::chrono::seconds(15), [this] { return done_; })) return;
          fired_ = true;
          // A reader's arrival lets a writer blocked in open() go on. O_NONBLOCK keeps this open
          // itself from waiting for a writer. The descriptor stays open until destruction, so the
          // released writer keeps its reader.
          fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }) {}
  ~FifoWatchdog() {
    // The thread is joined before fd_ is looked at, since the thread may be the one setting it.
    Stop();
    if (fd_ >= 0) ::close(fd_);
  }
  // True when the watchdog had to release the client.
  bool Stop() {
    {
      // done_ changes under the lock, so the thread cannot check the predicate, miss the
      // notification and then sleep for the full time.
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    done_cv_.notify_one();
    // After the join no other thread touches fired_, so it is read without the lock. The joinable
    // test allows the second Stop made by the destructor.
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::string path_;
  std::mutex lock_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool fired_ = false;
  int fd_ = -1;
  // Declared last, so the lock, the condition variable and the flags are initialised before the
  // thread starts to use them.
  std::thread thread_;
};

// A plain open of a FIFO for writing blocks until someone reads it. Connect must neither wait for
// that reader nor treat the unusable log as its own failure.
TEST_F(ConnectTest, FifoLogWithoutReaderNeitherHoldsConnectNorFailsIt) {
  qp::test::TempDir dir;
  const std::string fifo = dir.file("log.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  host_->Put("LogFileName", Text(fifo.c_str()));
  ScriptedServer server(Pop3Login());
  ComPtr<IMailServer> mailServer = NewServer(server.port(), {});
  // Created just before the call, so its fifteen seconds cover Connect alone and not the set-up.
  FifoWatchdog watchdog(fifo);
  HRESULT hr = host_->Call("Connect", {Object(mailServer.get())});
  // Stopped before the result is examined: a Connect that succeeded only because the watchdog
  // opened the reading end must still fail the test.
  EXPECT_FALSE(watchdog.Stop()) << "Connect waited in open() for a reader of the log";
  EXPECT_EQ(Status(hr), S_OK) << host_->description;
  EXPECT_EQ(host_->Get("Connected"), "TRUE");
  impl_->Close();
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(ConnectTest, FifoLogWithAReaderAndStandardErrorStillReceiveTheLines) {
  qp::test::TempDir dir;
  const std::string fifo = dir.file("log.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reading end is opened first, so the client finds a reader when it opens the log. Without
  // O_NONBLOCK this open would itself wait for a writer.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  host_->Put("LogFileName", Text(fifo.c_str()));
  ScriptedServer server(Pop3Login());
  ComPtr<IMailServer> mailServer = NewServer(server.port(), {});
  ASSERT_EQ(Status(host_->Call("Connect", {Object(mailServer.get())})), S_OK) << host_->description;
  std::string logged(65536, '\0');
  // One read is enough, because Connect has returned and the short login dialogue already lies in
  // the pipe, well under 65536 bytes.
  ssize_t got = ::read(reader, logged.data(), logged.size());
  ::close(reader);
  // A failed read gives -1, which must not be cast to a huge size. An empty string makes the
  // comparison below fail instead.
  logged.resize(got > 0 ? static_cast<size_t>(got) : 0);
  EXPECT_EQ(logged, host_->Get("Conversation"));
  // The log is switched while the client is connected. Only the success of WriteLog is checked;
  // what appears on standard error is not captured.
  host_->Put("LogFileName", Text("/dev/stderr"));
  EXPECT_EQ(host_->Call("WriteLog", {Text("log line on standard error\r\n")}), S_OK);
  impl_->Close();
  EXPECT_EQ(server.Finish(), "");
}

// LOGIN quotes both values with \ and " escaped; the completion and an
// unsolicited line arrive in one segment, and the delimiter query that
// follows still reads its own reply.
TEST_F(ConnectTest, ImapLoginQuotesAndEscapesAndSurvivesAMergedLine) {
  // Without the C++ escapes the user is al"ice and the password pa"ss\wd. On the wire they become
  // "al\"ice" and "pa\"ss\\wd", one backslash added before each quote and each backslash.
  Settings settings{kProtocolImap4, 0, "al\"ice", "pa\"ss\\wd"};
  EXPECT_EQ(ConnectTo({ScriptedServer::Send("* OK IMAP4rev1 ready\r\n"),
                       ScriptedServer::Expect("A0001 LOGIN \"al\\\"ice\" \"pa\\\"ss\\\\wd\"\r\n"),
                       ScriptedServer::Send("A0001 OK done\r\n* 3 EXISTS\r\n"),
                       ScriptedServer::Expect("A0002 LIST \"\" \"\"\r\n"),
                       ScriptedServer::Send("* LIST (\\Noselect) \".\" \"\"\r\nA0002 OK List completed (0.001 + 0.000 secs).\r\n")},
                      settings),
            S_OK)
      << host_->description;
  // Taken from the second item of the LIST reply, so a value of "." shows that the unsolicited
  // EXISTS line was not mistaken for that reply.
  EXPECT_EQ(host_->Get("Delimiter"), ".");
  std::string conversation = host_->Get("Conversation");
  // The transcript shows placeholders for the tag and the user as well as for the password.
  EXPECT_NE(conversation.find("[seq] LOGIN [user] ******\r\n"), std::string::npos) << conversation;
  // Looks for a tail of the password that holds a backslash, which would also turn up if the
  // escaped form had been written.
  EXPECT_EQ(conversation.find("ss\\"), std::string::npos);
}

TEST_F(ConnectTest, ChallengeLoginsSendTheDigests) {
  // RFC 1939's example digest.
  EXPECT_EQ(ConnectTo({ScriptedServer::Send("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n"),
                       ScriptedServer::Expect("APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n"),
                       ScriptedServer::Send("+OK maildrop ready\r\n")},
                      {kProtocolPop3, 1, "mrose", "tanstaaf"}),
            S_OK)
      << host_->description;
  // The answer to the challenge is a bare line without a tag. The next tagged command is therefore
  // A0002, the delimiter query that follows an IMAP4 login.
  EXPECT_EQ(ConnectTo({ScriptedServer::Send("* OK ready\r\n"),
                       ScriptedServer::Expect("A0001 AUTHENTICATE CRAM-MD5\r\n"),
                       ScriptedServer::Send("+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UuZXhhbXBsZT4=\r\n"),
                       ScriptedServer::Expect("YWxpY2UgZmU1NjE3MGRlNDA2NzYzZWYzYzE3OGI1NTI0ZjEzNzY=\r\n"),
                       ScriptedServer::Send("A0001 OK\r\n"), ScriptedServer::Expect("A0002 LIST \"\" \"\"\r\n"),
                       ScriptedServer::Send("* LIST () \"/\" \"\"\r\nA0002 OK\r\n")},
                      {kProtocolImap4, 1}),
            S_OK)
      << host_->description;
  // The mechanism is looked up in the CAPABILITY reply first, and the lower-case auth=xoauth2 must
  // count as a match. That extra command moves the login to A0002 and the LIST to A0003.
  EXPECT_EQ(ConnectTo({ScriptedServer::Send("* OK ready\r\n"), ScriptedServer::Expect("A0001 CAPABILITY\r\n"),
                       ScriptedServer::Send("* CAPABILITY IMAP4rev1 auth=xoauth2\r\nA0001 OK\r\n"),
                       ScriptedServer::Expect("A0002 AUTHENTICATE XOAUTH2 dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2sBAQ==\r\n"),
                       ScriptedServer::Send("A0002 OK\r\n"), ScriptedServer::Expect("A0003 LIST \"\" \"\"\r\n"),
                       ScriptedServer::Send("* LIST () \"\\\\\" \"\"\r\nA0003 OK\r\n")},
                      {kProtocolImap4, 3, "alice", "tok"}),
            S_OK)
      << host_->description;
  // The wire carries two backslashes inside the quotes, an escaped single one, and the property
  // returns the unescaped character.
  EXPECT_EQ(host_->Get("Delimiter"), "\\");
  EXPECT_TRUE(impl_->State().escapeBackslash);
  // The token follows the mechanism on the same line, so the mask has to cover the argument and
  // leave the command readable.
  EXPECT_NE(host_->Get("Conversation").find("A0002 AUTHENTICATE XOAUTH2 ******\r\n"), std::string::npos);
}

// One failing login: the dialogue up to the refusal and the complete description the host must
// then see, line end included where there is one.
struct Refusal {
  const char* name;
  Settings settings;
  std::vector<Step> script;
  std::string description;
};

TEST_F(ConnectTest, RefusalsReportTheServersWords) {
  const Step pop3Hello = ScriptedServer::Send("+OK ready\r\n");
  const Step imapHello = ScriptedServer::Send("* OK ready\r\n");
  // Most descriptions repeat the server's last line. For APOP without a timestamp and IMAP4
  // without XOAUTH2 the client words the refusal itself, and the scripts end there because no
  // login command may follow. After an XOAUTH2 error challenge the client sends an empty line, and
  // the final reply is reported rather than the challenge.
  std::vector<Refusal> cases = {
      {"POP3 greeting", {}, {ScriptedServer::Send("-ERR go away\r\n")}, "Mail Server: -ERR go away\r\n"},
      {"IMAP4 PREAUTH", {kProtocolImap4}, {ScriptedServer::Send("* PREAUTH hi\r\n")}, "Mail Server: * PREAUTH hi\r\n"},
      {"wrong password",
       {},
       {pop3Hello, ScriptedServer::Expect("USER alice\r\n"), ScriptedServer::Send("+OK\r\n"),
        ScriptedServer::Expect("PASS secret\r\n"), ScriptedServer::Send("-ERR [AUTH] Authentication failed.\r\n")},
       "Mail Server: -ERR [AUTH] Authentication failed.\r\n"},
      {"APOP without a timestamp",
       {kProtocolPop3, 1},
       {pop3Hello},
       "Mail Server: -ERR current server doesn't support the authentication mechanism (APOP)!\r\n"},
      {"CRAM-MD5 answered NO",
       {kProtocolImap4, 1},
       {imapHello, ScriptedServer::Expect("A0001 AUTHENTICATE CRAM-MD5\r\n"),
        ScriptedServer::Send("A0001 NO [ALERT] not here\r\n")},
       "Mail Server: A0001 NO [ALERT] not here\r\n"},
      {"CRAM-MD5 empty challenge",
       {kProtocolImap4, 1},
       {imapHello, ScriptedServer::Expect("A0001 AUTHENTICATE CRAM-MD5\r\n"), ScriptedServer::Send("+ \r\n")},
       "Mail Server: + \r\n"},
      {"POP3 XOAUTH2 error challenge",
       {kProtocolPop3, 3, "alice", "tok"},
       {pop3Hello, ScriptedServer::Expect("AUTH XOAUTH2\r\n"), ScriptedServer::Send("+ \r\n"),
        ScriptedServer::Expect("dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2sBAQ==\r\n"),
        ScriptedServer::Send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"), ScriptedServer::Expect("\r\n"),
        ScriptedServer::Send("-ERR [AUTH] Invalid token\r\n")},
       "Mail Server: -ERR [AUTH] Invalid token\r\n"},
      {"IMAP4 without XOAUTH2",
       {kProtocolImap4, 3},
       {imapHello, ScriptedServer::Expect("A0001 CAPABILITY\r\n"),
        ScriptedServer::Send("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nA0001 OK\r\n")},
       "Mail Server: NO current server doesn't support the authentication mechanism (XOAUTH2)!"},
      {"IMAP4 XOAUTH2 error challenge",
       {kProtocolImap4, 3, "alice", "tok"},
       {imapHello, ScriptedServer::Expect("A0001 CAPABILITY\r\n"),
        ScriptedServer::Send("* CAPABILITY AUTH=XOAUTH2\r\nA0001 OK\r\n"),
        ScriptedServer::Expect("A0002 AUTHENTICATE XOAUTH2 dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2sBAQ==\r\n"),
        ScriptedServer::Send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"), ScriptedServer::Expect("\r\n"),
        ScriptedServer::Send("A0002 NO bad token\r\n")},
       "Mail Server: A0002 NO bad token\r\n"},
  };
  // Not const, because each script is moved into its ConnectTo and is used only once.
  for (Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // ConnectTo already replaces a raised exception by its scode, so this also says that the scode
    // of a server's refusal is DISP_E_EXCEPTION and not a system error.
    EXPECT_EQ(ConnectTo(std::move(c.script), c.settings), DISP_E_EXCEPTION);
    EXPECT_EQ(host_->description, c.description);
    EXPECT_EQ(host_->Get("Connected"), "FALSE");
    // The XOAUTH2 string puts a 0x01 byte after the token. Finding that pair in the received bytes
    // would mean it was sent without its base64 encoding.
    EXPECT_EQ(received_.find("tok\x01"), std::string::npos);
  }
}

// A CR, LF or NUL in a credential never reaches the server.
TEST_F(ConnectTest, LineBreaksAndNulInCredentialsAreRefused) {
  struct Case {
    Settings settings;
    const char* label;
  };
  // Sent as it stands, the first user would end the USER line early and make DELE 1 a command of
  // its own. The cases cover CR LF, a lone LF and a lone CR, in the user and in the password.
  for (const Case& c : {Case{{kProtocolPop3, 0, "alice\r\nDELE 1"}, "Connect [User]"},
                        Case{{kProtocolImap4, 0, "alice", "x\nA0002 DELETE INBOX"}, "Connect [Password]"},
                        Case{{kProtocolPop3, 3, "al\rice"}, "Connect [User]"}}) {
    // Silent after the greeting, so whatever the client sends arrives
    // before the server closes and is recorded.
    EXPECT_EQ(ConnectTo({ScriptedServer::Send(c.settings.protocol == kProtocolPop3 ? "+OK hi\r\n" : "* OK hi\r\n"),
                         ScriptedServer::Silence()},
                        c.settings),
              static_cast<HRESULT>(0x80070057))
        << c.label;
    // The label names the offending property, so the host can tell a bad user from a bad password
    // though the code is 87 for both.
    EXPECT_EQ(host_->description, Native(87, c.label));
    // The refusal comes before the first command of the login, so not even a harmless line reaches
    // the server.
    EXPECT_EQ(received_, "");
  }
}

TEST_F(ConnectTest, SilenceTimesOutAndOnIdleCancels) {
  qp::test::FakeClock clock;
  clock_ = &clock;
  // 0x8007274C is the Win32 code 10060 (0x274C), a time-out, wrapped as an HRESULT.
  EXPECT_EQ(ConnectTo({ScriptedServer::Silence()}), static_cast<HRESULT>(0x8007274C));
  EXPECT_EQ(host_->description, Native(10060));
  EXPECT_TRUE(impl_->m_TimedOut);

  // The script is the same silence, but the answer of the event handler now ends the wait, so the
  // code becomes 1223 (0x4C7), cancelled, instead of the time-out.
  sink_.cancelWith["OnIdle"] = VARIANT_TRUE;
  EXPECT_EQ(ConnectTo({ScriptedServer::Silence()}), static_cast<HRESULT>(0x800704C7));
  EXPECT_EQ(host_->description, Native(1223));
  // The clock is a local of this test and dies before TearDown runs, so the client using it has to
  // go first.
  DropClient();
  clock_ = nullptr;
}

TEST_F(ConnectTest, CancelInOnConnectedOrOnAuthorized) {
  for (const char* event : {"OnConnected", "OnAuthorized"}) {
    // Without this the cancel for OnConnected would still be set in the second pass and stop it
    // before OnAuthorized.
    sink_.cancelWith.clear();
    sink_.cancelWith[event] = VARIANT_TRUE;
    std::vector<Step> script = {ScriptedServer::Send("+OK ready\r\n")};
    // OnAuthorized fires after a complete login, so only that case needs the dialogue. A cancel in
    // OnConnected must leave the client silent.
    if (std::string(event) == "OnAuthorized") {
      script.insert(script.end(), {ScriptedServer::Expect("USER alice\r\n"), ScriptedServer::Send("+OK\r\n"),
                                   ScriptedServer::Expect("PASS secret\r\n"), ScriptedServer::Send("+OK\r\n")});
    }
    EXPECT_EQ(ConnectTo(std::move(script)), static_cast<HRESULT>(0x800704C7)) << event;
    EXPECT_EQ(host_->Get("Connected"), "FALSE");
  }
}

// A host may still set the credentials on the client's copy while the
// connection is being made (a fresh OAuth token, say): the login reads them
// when it runs.
TEST_F(ConnectTest, CredentialsSetInOnConnectedAreTheOnesTheLoginSends) {
  // The script expects bob and fresh while the mail server passed to Connect holds alice and
  // secret, so only the values set in the event can satisfy it.
  ScriptedServer server({ScriptedServer::Send("+OK ready\r\n"), ScriptedServer::Expect("USER bob\r\n"),
                         ScriptedServer::Send("+OK\r\n"), ScriptedServer::Expect("PASS fresh\r\n"),
                         ScriptedServer::Send("+OK logged in\r\n")});
  ComPtr<IMailServer> mailServer = NewServer(server.port(), {});
  // Runs inside Connect, at the moment the event is raised and before the login begins.
  sink_.onEvent = [this](const std::string& name) {
    if (name != "OnConnected") return;
    ComPtr<IMailServer> copy;
    // Changing the object the test created would prove nothing here; the login reads the client's
    // own copy, so that one is fetched.
    ASSERT_EQ(client_->get_CurrentMailServer(copy.put()), S_OK);
    ScriptHost settings(copy.get());
    settings.Put("User", Text("bob"));
    settings.Put("Password", Text("fresh"));
  };
  EXPECT_EQ(Status(host_->Call("Connect", {Object(mailServer.get())})), S_OK);
  sink_.onEvent = nullptr;
  impl_->Close();
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(ConnectTest, ReConnectBeforeConnectAndAfterIt) {
  // 0x80072749 wraps 10057, not connected: there are no earlier settings to connect with.
  EXPECT_EQ(Status(host_->Call("ReConnect")), static_cast<HRESULT>(0x80072749));
  Step hello = ScriptedServer::Send("+OK ready\r\n");
  std::vector<Step> login = {hello, ScriptedServer::Expect("USER alice\r\n"), ScriptedServer::Send("+OK\r\n"),
                             ScriptedServer::Expect("PASS secret\r\n"), ScriptedServer::Send("+OK\r\n")};
  ScriptedServer first(login);
  ComPtr<IMailServer> mailServer = NewServer(first.port(), {});
  ASSERT_EQ(host_->Call("Connect", {Object(mailServer.get())}), S_OK) << host_->description;
  ComPtr<IMailServer> copy;
  client_->get_CurrentMailServer(copy.put());
  // Ends the first server, so its port no longer accepts connections when ReConnect tries it.
  EXPECT_EQ(first.Finish(), "");
  // The server is gone: ReConnect runs the whole set-up again and fails
  // in the TCP connect, keeping the settings.
  EXPECT_EQ(Status(host_->Call("ReConnect")), static_cast<HRESULT>(0x8007274D));
  EXPECT_EQ(host_->description, Native(10061));
  ComPtr<IMailServer> again;
  client_->get_CurrentMailServer(again.put());
  // The first copy is still referenced here, so its address cannot be reused and different
  // pointers really mean different objects.
  EXPECT_NE(again.get(), copy.get());
  // The first login did send USER, and the second attempt never gets that far, so any USER here
  // would be left over from the old transcript.
  EXPECT_EQ(host_->Get("Conversation").find("USER"), std::string::npos) << "the transcript starts anew";
}

}  // namespace

namespace {

// The challenge message of the NTLMv2 example of the protocol, as base64.
const char kNtlmChallenge[] =
    "TlRMTVNTUAACAAAADAAMADgAAAAzgoriASNFZ4mrze8AAAAAAAAAACQAJABEAAAABgBwFwAAAA9TAGUAcgB2AGUAcgACAAwARABvAG0AYQBp"
    "AG4AAQAMAFMAZQByAHYAZQByAAAAAAA=";

// Runs Connect against the script, whose token lines are expected as
// "negotiate" and "authenticate"; those two must be the only mismatches,
// and carry the NTLM message types.
void ExpectNtlmTokens(const std::string& problems) {
  // Only the start of each token is compared, since the authenticate message contains values the
  // client picks afresh each time.
  EXPECT_NE(problems.find("expected \"negotiate\", got \"TlRMTVNTUAAB"), std::string::npos) << problems;
  EXPECT_NE(problems.find("expected \"authenticate\", got \"TlRMTVNTUAAD"), std::string::npos) << problems;
  size_t count = 0;
  // Moving at past each hit keeps the search from finding the same one for ever. A count of two
  // means no other line of the dialogue went wrong.
  for (size_t at = 0; (at = problems.find("expected", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 2u) << problems;
}

TEST_F(ConnectTest, NtlmLoginsRunTheTwoSteps) {
  std::string challenge = std::string("+ ") + kNtlmChallenge + "\r\n";
  {
    // The server first sends an empty continuation, then the client its negotiate token; the
    // challenge and the authenticate token follow before the tagged completion.
    ScriptedServer server({ScriptedServer::Send("* OK ready\r\n"), ScriptedServer::Expect("A0001 AUTHENTICATE NTLM\r\n"),
                           ScriptedServer::Send("+ \r\n"), ScriptedServer::Expect("negotiate"),
                           ScriptedServer::Send(challenge), ScriptedServer::Expect("authenticate"),
                           ScriptedServer::Send("A0001 OK done\r\n"), ScriptedServer::Expect("A0002 LIST \"\" \"\"\r\n"),
                           ScriptedServer::Send("* LIST () \"/\" \"\"\r\nA0002 OK\r\n")});
    ComPtr<IMailServer> mailServer = NewServer(server.port(), {kProtocolImap4, 2, "DOMAIN\\user", "SecREt01"});
    EXPECT_EQ(host_->Call("Connect", {Object(mailServer.get())}), S_OK) << host_->description;
    ExpectNtlmTokens(server.Finish());
  }
  {
    NewClient();
    // POP3 asks for the list of mechanisms with a bare AUTH and reads it up to the line with the
    // dot. The list names only PLAIN, yet AUTH NTLM must still be sent.
    ScriptedServer server({ScriptedServer::Send("+OK ready\r\n"), ScriptedServer::Expect("AUTH\r\n"),
                           ScriptedServer::Send("+OK\r\nPLAIN\r\n.\r\n"), ScriptedServer::Expect("AUTH NTLM\r\n"),
                           ScriptedServer::Send("+ \r\n"), ScriptedServer::Expect("negotiate"),
                           ScriptedServer::Send(challenge), ScriptedServer::Expect("authenticate"),
                           ScriptedServer::Send("+OK in\r\n")});
    // The domain is given after the user here and before it in the IMAP4 case, so both spellings
    // go through a login.
    ComPtr<IMailServer> mailServer = NewServer(server.port(), {kProtocolPop3, 2, "user@DOMAIN", "SecREt01"});
    EXPECT_EQ(host_->Call("Connect", {Object(mailServer.get())}), S_OK) << host_->description;
    ExpectNtlmTokens(server.Finish());
  }
  // Refused at the command itself, so no token may be sent; ConnectTo would report one as a
  // deviation from the script.
  EXPECT_EQ(ConnectTo({ScriptedServer::Send("* OK ready\r\n"), ScriptedServer::Expect("A0001 AUTHENTICATE NTLM\r\n"),
                       ScriptedServer::Send("A0001 NO not here\r\n")},
                      {kProtocolImap4, 2}),
            DISP_E_EXCEPTION);
  EXPECT_EQ(host_->description, "Mail Server: A0001 NO not here\r\n");
  // POP3: a continuation after the authenticate message is no success.
  NewClient();
  {
    ScriptedServer server({ScriptedServer::Send("+OK ready\r\n"), ScriptedServer::Expect("AUTH\r\n"),
                           ScriptedServer::Send("+OK\r\nPLAIN\r\n.\r\n"), ScriptedServer::Expect("AUTH NTLM\r\n"),
                           ScriptedServer::Send("+ \r\n"), ScriptedServer::Expect("negotiate"),
                           ScriptedServer::Send(challenge), ScriptedServer::Expect("authenticate"),
                           ScriptedServer::Send("+ more\r\n")});
    ComPtr<IMailServer> mailServer = NewServer(server.port(), {kProtocolPop3, 2, "user@DOMAIN", "SecREt01"});
    EXPECT_EQ(host_->Call("Connect", {Object(mailServer.get())}), DISP_E_EXCEPTION);
    EXPECT_EQ(host_->description, "Mail Server: + more\r\n");
    // The placeholders never match the real tokens, so the result is not compared with an empty
    // string here.
    server.Finish();
  }
}

// With a proxy set, the client connects to the proxy only and the
// handshake decides; a proxy that drops the connection fails the Connect.
TEST_F(ConnectTest, ProxyFirstThenItsHandshake) {
  NewClient();
  ScriptedServer proxy({ScriptedServer::Drop()});
  // The mail server's own port is never meant to be contacted; the transcript below proves that
  // only the proxy was.
  ComPtr<IMailServer> mailServer = NewServer(1, {});
  ScriptHost settings(mailServer.get());
  settings.Put("SocksProxyServer", Text("127.0.0.1"));
  settings.Put("SocksProxyPort", Long(proxy.port()));
  // Only failure is required, since the code depends on how the dropped connection shows itself to
  // the client.
  EXPECT_EQ(Status(host_->Call("Connect", {Object(mailServer.get())})) < 0, true);
  EXPECT_EQ(proxy.Finish(), "");
  std::string conversation = host_->Get("Conversation");
  // Connected here means the TCP connection to the proxy. It is written before the handshake, so
  // it appears although the Connect fails.
  EXPECT_NE(conversation.find("Connecting Proxy 127.0.0.1 " + std::to_string(proxy.port()) + "\r\nConnected\r\n"),
            std::string::npos)
      << conversation;
  // The proxy line has the word Proxy between these two, so it cannot match by accident.
  EXPECT_EQ(conversation.find("Connecting 127.0.0.1"), std::string::npos);
  EXPECT_EQ(host_->Get("Connected"), "FALSE");
}

}  // namespace
