// The bounds on what a server can make the client hold: one IMAP4 reply,
// the transcript, a POP3 message, and the progress counts of a download.
// The bounds are lowered for the tests, so a flood of a few megabytes
// stands for one of gigabytes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "client/imap_retrieve.h"
#include "client/mail_client.h"
#include "client/pop3_retrieve.h"
#include "client/reply_reader.h"
#include "frame/com_ptr.h"
#include "platform/net/winsock_errors.h"
#include "platform/sys/lasterror.h"
#include "tests/client/support/client_session.h"
#include "tests/client/support/flood_server.h"
#include "tests/client/support/mail_listing.h"
#include "tests/frame/loaded_module.h"

// Floods the client and checks that it stops near the lowered bound with the right error. The
// first tests drive the readers directly from an endless chunk source or fed strings. FloodTest
// then logs a real client in to a FloodServer, which follows a fixed dialogue and sends a repeated
// piece after its last exchange. The last test runs the client in a child process and measures its
// memory. The limits are process-wide, so LoweredBounds has to be alive while the code under test
// runs; the child is given its bound as an argument.
extern char** environ;

namespace {

using qp::client::ReplyReader;
using qp::frame::ComPtr;
using qp::test::FloodServer;

// 65536 bytes, so the literal of 65537 used below is just one byte too large.
constexpr size_t kLowered = 64 * 1024;

// Lowers both bounds for one test and restores them however it ends.
struct LoweredBounds {
  explicit LoweredBounds(size_t limit = kLowered) {
    qp::client::SetReplyLimitForTest(limit);
    qp::client::SetMessageLimitForTest(limit);
  }
  ~LoweredBounds() {
    // Zero brings back the regular limit.
    qp::client::SetReplyLimitForTest(0);
    qp::client::SetMessageLimitForTest(0);
  }
};

// Hands out the given chunks, then an endless run of copies of the last.
class Chunks final : public qp::client::ChunkSource {
 public:
  // Needs at least one chunk, since ReceiveChunk reads the front without a check.
  explicit Chunks(std::vector<std::string> chunks) : chunks_(chunks.begin(), chunks.end()) {}
  // Never reports an end or an error, so a reader can stop only by its own decision.
  bool ReceiveChunk(std::string* out) override {
    ++received;
    out->append(chunks_.front());
    // The last chunk stays in place and is handed out again on each further call.
    if (chunks_.size() > 1) chunks_.pop_front();
    return true;
  }
  int received = 0;

 private:
  std::deque<std::string> chunks_;
};

std::string Lines(size_t bytes) {
  // Each line is 113 bytes, and only whole lines are added: Lines(8192) gives 73 lines, 8249
  // bytes.
  std::string line = "* 1 EXISTS " + std::string(100, 'x') + "\r\n";
  std::string out;
  while (out.size() < bytes) out += line;
  return out;
}

TEST(ReplyBound, ATaggedReplyThatNeverEndsFailsWithTheLineError) {
  LoweredBounds lowered;
  struct Case {
    const char* name;
    std::string chunk;  // repeated without end
  } cases[] = {
      {"untagged lines", Lines(8192)},
      {"one line without a line feed", std::string(8192, 'x')},
  };
  for (const Case& c : cases) {
    Chunks source({c.chunk});
    ReplyReader reader(source);
    qp::client::Reply reply;
    EXPECT_FALSE(reader.ReadReply(false, "A0003", &reply)) << c.name;
    EXPECT_EQ(qp::sys::GetLastError(), static_cast<DWORD>(qp::net::WSAEMSGSIZE)) << c.name;
    // The limit is noticed only after a chunk has arrived, so up to two chunks more than the bound
    // are allowed.
    EXPECT_LE(static_cast<size_t>(source.received) * c.chunk.size(), kLowered + 2 * c.chunk.size()) << c.name;
    // The refused bytes are dropped and cannot be taken for the start of the next reply.
    EXPECT_TRUE(reader.CarryOver().empty()) << c.name;
  }
}

TEST(ReplyBound, AnAnswerWhoseTerminatorNeverComesFailsWithTheLineError) {
  LoweredBounds lowered;
  const std::string chunk = Lines(8192);  // e.g. a mechanism list without its "." line
  Chunks source({chunk});
  ReplyReader reader(source);
  // Filled beforehand to show that a failed read clears it.
  std::string text = "kept?";
  EXPECT_FALSE(reader.ReadUntil("\n.\r\n", &text, "\n"));
  EXPECT_EQ(qp::sys::GetLastError(), static_cast<DWORD>(qp::net::WSAEMSGSIZE));
  EXPECT_TRUE(text.empty());
  EXPECT_LE(static_cast<size_t>(source.received) * chunk.size(), kLowered + 2 * chunk.size());
}

TEST(ReplyBound, ALiteralTheReplyCannotHoldIsRefusedBeforeItIsRead) {
  LoweredBounds lowered;
  // The first number does not fit in 32 bits and the second not in 64, so a conversion that wraps
  // could take either for a small literal. The third is one byte above the bound.
  for (const char* marker : {"{99999999999}", "{99999999999999999999999999}", "{65537}"}) {
    Chunks source({"* 1 LIST () \"/\" " + std::string(marker) + "\r\n", std::string(4096, 'y')});
    ReplyReader reader(source);
    qp::client::Reply reply;
    EXPECT_FALSE(reader.ReadReply(false, "A0004", &reply)) << marker;
    EXPECT_EQ(qp::sys::GetLastError(), static_cast<DWORD>(qp::net::WSAEMSGSIZE)) << marker;
    // The size alone is enough to refuse: no chunk of the literal itself is asked for.
    EXPECT_EQ(source.received, 1) << marker;
  }
  // Within the bound a literal is still skipped whole.
  std::string literal = "* 1 LIST () \"/\" {6000}\r\n" + std::string(6000, 'A') + "\r\nA0004 OK\r\n";
  Chunks source({literal});
  ReplyReader reader(source);
  qp::client::Reply reply;
  ASSERT_TRUE(reader.ReadReply(false, "A0004", &reply));
  EXPECT_EQ(reply.status, "OK");
  // The skipped literal still belongs to the reply's text, and the tagged line after it is found.
  EXPECT_EQ(reply.text, literal);
}

qp::client::ImapFetchReader::Step FeedAll(qp::client::ImapFetchReader* reader, const std::string& bytes,
                                          bool* ok) {
  qp::client::ImapFetchReader::Step step;
  *ok = true;
  // Pieces of 4096 bytes spread a body of 100000 over some 25 calls, so the reader has to keep its
  // state between them. Feeding stops at the first failure or at the end of the answer.
  for (size_t at = 0; at < bytes.size() && *ok && !reader->Ended(); at += 4096)
    *ok = reader->Feed(std::string_view(bytes).substr(at, 4096), &step);
  return step;
}

TEST(ReplyBound, AFetchAnswerIsBoundOutsideItsMessageBodiesOnly) {
  LoweredBounds lowered;
  // The body of 100000 is above the lowered 65536 and is still read whole, because message bytes
  // do not count toward the reply bound. The same literal in another answer does count. A size of
  // 2147483648 is one more than a signed 32-bit number holds; it gives 13 for a body and the size
  // error elsewhere.
  struct Case {
    const char* name;
    std::string wire;
    DWORD fault;  // 0: the answer is read to its end
  } cases[] = {
      {"a body above the reply bound", "* 1 FETCH (UID 7 BODY[] {100000}\r\n" + std::string(100000, 'b') +
                                            ")\r\nA0005 OK\r\n", 0},
      {"untagged lines beyond the bound", Lines(kLowered + 8192) + "A0005 OK\r\n", qp::net::WSAEMSGSIZE},
      {"a line without end", std::string(kLowered + 8192, 'z'), qp::net::WSAEMSGSIZE},
      {"another answer's literal", "* 1 LIST () \"/\" {100000}\r\n", qp::net::WSAEMSGSIZE},
      {"a body above 2 GiB - 1", "* 1 FETCH (UID 7 BODY[] {2147483648}\r\n", 13},
      {"another literal above 2 GiB - 1", "* 1 LIST () \"/\" {2147483648}\r\n", qp::net::WSAEMSGSIZE},
  };
  for (const Case& c : cases) {
    qp::client::ImapFetchReader reader("A0005");
    bool ok = false;
    FeedAll(&reader, c.wire, &ok);
    EXPECT_EQ(ok, c.fault == 0) << c.name;
    EXPECT_EQ(reader.FaultCode(), c.fault) << c.name;
    if (c.fault == 0) {
      ASSERT_EQ(reader.Messages().size(), 1u) << c.name;
      EXPECT_EQ(reader.Messages()[0].bytes.size(), 100000u) << c.name;
    }
  }
}

TEST(DownloadProgress, CountsPastTwoGibibytesAndClampsWhatTheEventsGet) {
  qp::client::DownloadProgress progress;
  progress.Add(0x7FFFFFF0);
  EXPECT_EQ(progress.Received(), 0x7FFFFFF0);
  // The total is the larger of the listed size and what has arrived.
  EXPECT_EQ(progress.Total(100), 0x7FFFFFF0);  // more came than was listed
  // The sum is 0xFFFFFFEF, which is negative as a signed 32-bit number. The events get 0x7FFFFFFF.
  progress.Add(0x7FFFFFFF);                    // a 32-bit count would wrap here
  EXPECT_EQ(progress.Received(), 0x7FFFFFFF);
  EXPECT_EQ(progress.Total(100), 0x7FFFFFFF);
  progress.Restart();
  progress.Add(10);
  EXPECT_EQ(progress.Received(), 10);
  EXPECT_EQ(progress.Total(500), 500);
}

TEST(Pop3MessageBound, TheStreamSaysWhenItHoldsMoreThanAMessageMay) {
  LoweredBounds lowered(1000);
  qp::client::Pop3RetrieveStream stream(0, false);
  qp::client::Pop3RetrieveStream::Step step;
  // The finished status line is not part of the message: 990 bytes count here, 1000 after the next
  // call and 1001 after the last.
  stream.Feed("+OK\r\n" + std::string(990, 'a'), &step);
  EXPECT_FALSE(stream.TooLarge());
  stream.Feed(std::string(10, 'a'), &step);
  EXPECT_FALSE(stream.TooLarge()) << "a message of just the bound is taken";
  stream.Feed("a", &step);
  EXPECT_TRUE(stream.TooLarge());
  // A status line that never ends counts as well.
  qp::client::Pop3RetrieveStream status(0, false);
  // Without a line feed these 1003 bytes are all still status line.
  status.Feed("+OK" + std::string(1000, ' '), &step);
  EXPECT_TRUE(status.TooLarge());
}

// A client connected to a flood server: alice's login, then the dialogue.
class FloodTest : public ::testing::Test {
 protected:
  void SetUp() override { session_.Open(); }
  void TearDown() override {
    // The impl is missing if Open() failed. The connection is closed before the server is asked
    // for problems, so that its dialogue is over by then.
    if (session_.impl) session_.impl->Close();
    session_.Drop();
    if (server_) {
      EXPECT_EQ(server_->Problems(), "");
    }
  }

  // Each exchange is a request the server expects and its response; an empty request is the
  // greeting. The test's dialogue follows the login, and the flood of the given total follows the
  // dialogue.
  void Connect(LONG protocol, std::vector<FloodServer::Exchange> dialogue, std::string piece, size_t total) {
    std::vector<FloodServer::Exchange> all;
    if (protocol == kProtocolPop3) {
      all = {{"", "+OK ready\r\n"}, {"USER alice\r\n", "+OK\r\n"}, {"PASS secret\r\n", "+OK in\r\n"}};
    } else {
      // The login uses up the tags A0001 and A0002, so an IMAP4 test's own dialogue starts at
      // A0003.
      all = {{"", "* OK ready\r\n"},
             {"A0001 LOGIN \"alice\" \"secret\"\r\n", "A0001 OK\r\n"},
             {"A0002 LIST \"\" \"\"\r\n", "* LIST () \"/\" \"\"\r\nA0002 OK\r\n"}};
    }
    all.insert(all.end(), dialogue.begin(), dialogue.end());
    server_ = std::make_unique<FloodServer>(std::move(all), std::move(piece), total);
    auto settings = qp::test::ClientSession::Settings("127.0.0.1", server_->port(), protocol);
    // A failed ASSERT leaves only this function, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(session_.Connect(settings.get()), S_OK) << session_.host->description;
  }

  std::string Conversation() {
    BSTR text = nullptr;
    session_.client->get_Conversation(&text);
    std::string out = qp::test::U8(text);
    // The getter hands the string over to the caller, who has to free it.
    SysFreeString(text);
    return out;
  }

  qp::test::ClientSession session_;
  std::unique_ptr<FloodServer> server_;
};

TEST_F(FloodTest, AnEndlessImapReplyFailsWithTheLineErrorAndTheTranscriptStaysBound) {
  LoweredBounds lowered;
  // SELECT gets no response of its own, so the flood is the answer. It offers 8 MiB, 128 times the
  // bound.
  ASSERT_NO_FATAL_FAILURE(Connect(kProtocolImap4, {{"A0003 SELECT \"INBOX\"\r\n", ""}}, Lines(8192), 8u << 20));
  std::vector<ComPtr<IMailInfo>> infos;
  EXPECT_NE(qp::test::ListMailInfos(session_.client.get(), &infos), S_OK);
  EXPECT_EQ(session_.impl->m_NativeErrorCode, static_cast<DWORD>(qp::net::WSAEMSGSIZE))
      << session_.impl->m_LastErrorDescription;
  EXPECT_LE(Conversation().size(), kLowered);
  // Less than the full offer was sent, so the client broke off and did not read to the end and
  // complain afterwards.
  EXPECT_LT(server_->Flooded(), 8u << 20);
}

TEST_F(FloodTest, APop3MessageAboveTheBoundStopsWithTheLoadError) {
  LoweredBounds lowered;
  // The listing announces 100 bytes, so the bound has to work on what really arrives and not on
  // the listed size.
  ASSERT_NO_FATAL_FAILURE(Connect(kProtocolPop3,
                                  {{"LIST\r\n", "+OK\r\n1 100\r\n.\r\n"},
                                   {"UIDL\r\n", "+OK\r\n1 u1\r\n.\r\n"},
                                   {"RETR 1\r\n", "+OK\r\n"}},
                                  Lines(8192), 8u << 20));
  std::vector<ComPtr<IMailInfo>> infos;
  ASSERT_EQ(qp::test::ListMailInfos(session_.client.get(), &infos), S_OK) << session_.impl->m_LastErrorDescription;
  ASSERT_EQ(infos.size(), 1u);
  ComPtr<IMail> mail;
  // 0xDF is 223, the native code checked next.
  EXPECT_EQ(session_.client->GetMail(infos[0].get(), mail.put()), HRESULT(0x800700DF));
  EXPECT_EQ(session_.impl->m_NativeErrorCode, 223u);
  EXPECT_FALSE(mail);
  EXPECT_LT(server_->Flooded(), 8u << 20);
}

TEST_F(FloodTest, AnEndlessPop3ListingFailsWithTheLineErrorAndTheTranscriptStaysBound) {
  // The UIDL lines end in a dot before the line break. Only a dot alone on its line ends a
  // listing, so a looser search would stop too early.
  struct Case {
    const char* name;
    std::vector<FloodServer::Exchange> dialogue;
    std::string piece;
  } cases[] = {
      {"LIST lines", {{"LIST\r\n", "+OK\r\n"}}, "1 100\r\n"},
      {"UIDL lines", {{"LIST\r\n", "+OK\r\n1 100\r\n.\r\n"}, {"UIDL\r\n", "+OK\r\n"}}, "1 u.\r\n"},
      {"a line without end", {{"LIST\r\n", "+OK\r\n"}}, std::string(8192, '1')},
  };
  for (const Case& c : cases) {
    LoweredBounds lowered;
    // Built from whole lines up to at least 8192 bytes, so a repeated piece joins cleanly: "1 100"
    // with its line break is 7 bytes and is repeated 1171 times.
    std::string piece;
    while (piece.size() < 8192) piece += c.piece;
    ASSERT_NO_FATAL_FAILURE(Connect(kProtocolPop3, c.dialogue, piece, 8u << 20)) << c.name;
    std::vector<ComPtr<IMailInfo>> infos;
    EXPECT_NE(qp::test::ListMailInfos(session_.client.get(), &infos), S_OK) << c.name;
    EXPECT_EQ(session_.impl->m_NativeErrorCode, static_cast<DWORD>(qp::net::WSAEMSGSIZE))
        << c.name << ": " << session_.impl->m_LastErrorDescription;
    EXPECT_LE(Conversation().size(), kLowered) << c.name;
    EXPECT_LT(server_->Flooded(), 8u << 20) << c.name;
    // TearDown looks only at the last server, so each case closes its connection and checks its
    // own server before the session connects again.
    session_.impl->Close();
    EXPECT_EQ(server_->Problems(), "") << c.name;
    server_.reset();
  }
}

TEST_F(FloodTest, AnIdleFloodWithoutALineFeedEndsTheWaitAndIsNotKept) {
  LoweredBounds lowered;
  ASSERT_NO_FATAL_FAILURE(Connect(kProtocolImap4,
                                  {{"A0003 SELECT \"INBOX\"\r\n", "* 1 EXISTS\r\nA0003 OK\r\n"},
                                   {"A0004 IDLE\r\n", "+ idling\r\n"}},
                                  std::string(8192, 'x'), 8u << 20));
  // Starts as true, so the check below shows that the failed wait really wrote false.
  VARIANT_BOOL newMail = VARIANT_TRUE;
  EXPECT_NE(session_.client->WaitNewEmail(0, &newMail), S_OK);
  EXPECT_EQ(newMail, VARIANT_FALSE);
  EXPECT_EQ(session_.impl->m_NativeErrorCode, static_cast<DWORD>(qp::net::WSAEMSGSIZE))
      << session_.impl->m_LastErrorDescription;
  // After the failed wait a cancel still succeeds, and the client is no longer marked as waiting.
  EXPECT_EQ(session_.client->CancelWaitEmail(), S_OK);
  EXPECT_FALSE(session_.impl->m_WaitState);
  EXPECT_LE(Conversation().size(), kLowered);
  EXPECT_LT(server_->Flooded(), 8u << 20);
}

// What the child host printed about one flooded operation.
struct ChildReport {
  unsigned hr = 0, native = 0;
  // -1 marks a figure not yet filled in. The figures are in kilobytes, the unit of the limit they
  // are compared with.
  long before = -1, peak = -1, after = -1;
};

// Runs qp_flood_host against the server with the sanitizer's quarantine
// off, so freed memory is given back as it would be without it.
bool RunChild(const char* scenario, int port, size_t bound, ChildReport* report) {
  // A separate process, because a peak covers a process's whole life and would include what
  // earlier tests had used.
  std::string program = qp::test::BinaryDir() + "/tests/client/flood_host/qp_flood_host";
  std::string portText = std::to_string(port), boundText = std::to_string(bound);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The caller's options are kept and this one goes last, where it overrides an earlier setting.
  // The old entry was left out of the copy above, so the child sees the variable once.
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "quarantine_size_mb=0");
  std::vector<char*> envp;
  // The pointers lead into the strings of env, so env must not change from here until the child
  // has been started.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {program.data(), const_cast<char*>(scenario), portText.data(), boundText.data(), nullptr};
  int out[2];
  if (::pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe, on which its one-line report comes back.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[512];
  // Our copy of the write end is closed by now, so read returns 0 once the child has ended; with
  // it open the loop would never finish. Reading comes before waitpid so that a child with much to
  // print cannot block on a full pipe.
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  int status = -1;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << program << " ended with status " << status << ": " << text;
    return false;
  }
  // All five numbers have to be found; a report that breaks off counts as a failed run.
  return std::sscanf(text.c_str(), "hr=%x native=%u before=%ld peak=%ld after=%ld", &report->hr, &report->native,
                     &report->before, &report->peak, &report->after) == 5;
}

// The child client holds a lowered bound of 1 MB while the server offers
// 256 MB: its peak may grow by a few times the bound, never by the flood.
TEST(PeakMemory, AFloodedClientHoldsNoMoreThanItsBounds) {
  constexpr size_t kBound = 1 << 20;
  constexpr size_t kOffered = 256u << 20;
  // 24 MiB in kilobytes: 24 times the bound, which leaves room for buffers and allocator overhead,
  // yet less than a tenth of the flood.
  constexpr long kAllowedKb = 24 * 1024;
  const std::vector<FloodServer::Exchange> imapLogin = {
      {"", "* OK ready\r\n"},
      {"A0001 LOGIN \"alice\" \"secret\"\r\n", "A0001 OK\r\n"},
      {"A0002 LIST \"\" \"\"\r\n", "* LIST () \"/\" \"\"\r\nA0002 OK\r\n"}};
  const std::vector<FloodServer::Exchange> pop3Login = {
      {"", "+OK ready\r\n"}, {"USER alice\r\n", "+OK\r\n"}, {"PASS secret\r\n", "+OK in\r\n"}};
  struct Case {
    const char* scenario;
    std::vector<FloodServer::Exchange> dialogue;
    std::string piece;
    unsigned native;
  } cases[] = {
      {"reply", {{"A0003 SELECT \"INBOX\"\r\n", ""}}, Lines(65536), qp::net::WSAEMSGSIZE},
      {"idle",
       {{"A0003 SELECT \"INBOX\"\r\n", "* 1 EXISTS\r\nA0003 OK\r\n"}, {"A0004 IDLE\r\n", "+ idling\r\n"}},
       std::string(65536, 'x'),
       qp::net::WSAEMSGSIZE},
      {"pop3",
       {{"LIST\r\n", "+OK\r\n1 100\r\n.\r\n"}, {"UIDL\r\n", "+OK\r\n1 u1\r\n.\r\n"}, {"RETR 1\r\n", "+OK\r\n"}},
       Lines(65536),
       223},
  };
  for (Case& c : cases) {
    std::vector<FloodServer::Exchange> all = std::string(c.scenario) == "pop3" ? pop3Login : imapLogin;
    all.insert(all.end(), c.dialogue.begin(), c.dialogue.end());
    // A new server for each case, because its dialogue and its count of flooded bytes belong to
    // one connection.
    FloodServer server(all, c.piece, kOffered);
    ChildReport report;
    ASSERT_TRUE(RunChild(c.scenario, server.port(), kBound, &report)) << c.scenario;
    EXPECT_NE(report.hr, 0u) << c.scenario;
    EXPECT_EQ(report.native, c.native) << c.scenario;
    // Measured from the child's own starting level, so the size of the program and its libraries
    // does not count.
    EXPECT_LT(report.peak - report.before, kAllowedKb) << c.scenario;
    EXPECT_LT(report.after - report.before, kAllowedKb) << c.scenario;
    // Counts what the server sent, which may include data still in socket buffers, so the limit is
    // a generous 64 MiB and not the bound itself.
    EXPECT_LT(server.Flooded(), kOffered / 4) << c.scenario;
    EXPECT_EQ(server.Problems(), "") << c.scenario;
  }
}

}  // namespace
