// Runs the example host (examples/fetch_mail) as a separate program against
// a real Dovecot with TLS, the way the demo and a customer run it: module
// registered with qp-regsvr, the test CA trusted through the platform's Root
// store. What it saves must be the seeded bytes, and python3's email package
// must read the same messages from both.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <poll.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/examples/host_run.h"
#include "tests/support/cert_trust.h"
#include "tests/support/peers_dovecot.h"
#include "tests/support/peers_proxies.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using qp::test::DovecotPeer;
using qp::test::EmlFiles;
using qp::test::kBinary;
using qp::test::kSource;
using qp::test::Result;
using qp::test::RunHost;
using qp::test::Spawn;
using qp::test::Wait;
using qp::test::ProxyPeer;
using qp::test::ReadFile;
using qp::test::RunProgram;
using qp::test::TempDir;
using qp::test::WriteFile;

// What python3's email package reads: "subject | from | attachments" per file.
std::vector<std::string> PythonView(const std::vector<std::string>& files) {
  // All files go to the script in one run, so the order of the answers follows the order of the
  // arguments and two views can be compared index by index.
  std::vector<std::string> argv = {"/usr/bin/python3", kSource + "/scripts/demo/check_eml.py"};
  argv.insert(argv.end(), files.begin(), files.end());
  std::string out;
  EXPECT_EQ(RunProgram(argv, "", &out), 0) << out;
  std::vector<std::string> lines;
  size_t start = 0;
  // Only lines ended by a newline are taken; each pass starts one past the newline before, and a
  // tail without one is left out.
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = out.substr(start, end - start);
    // The saved files and the seeds have different names, so the view keeps only what follows the
    // first ": ", and views of equal messages compare equal.
    lines.push_back(line.substr(line.find(": ") + 2));  // without the file name
  }
  return lines;
}

// Each test gets its own server, mailbox and work directory, since gtest builds a new fixture per
// test. Tests may therefore add messages, rebuild the mailbox or drop the trusted CA without
// disturbing one another.
class ExampleHost : public ::testing::Test {
 protected:
  // The server comes first, because the CA certificate and the mailbox both belong to it. A fatal
  // failure here keeps the test body from running, but TearDown still runs; dovecot_ is set before
  // the first assertion, so it is not null there.
  void SetUp() override {
    DovecotPeer::Options options;
    options.tls = true;
    dovecot_ = std::make_unique<DovecotPeer>(options);
    std::string error;
    ASSERT_TRUE(dovecot_->Start(&error)) << error;
    std::string out;
    ASSERT_EQ(RunProgram({kBinary + "/tools/qp-regsvr", kBinary + "/QuillpostObj.so"}, "", &out), 0) << out;
    TrustTestCa();
    ASSERT_EQ(RunProgram({"/usr/bin/python3", kSource + "/scripts/demo/make_messages.py", work_.file("seed")}, "",
                         &out),
              0);
    seeds_ = EmlFiles(work_.file("seed"));
    ASSERT_FALSE(seeds_.empty());
    // Messages are stored in the sorted order of seeds_, so the server's first message is
    // seeds_[0]. The tests that compare saved file i with seed i depend on this.
    for (const std::string& seed : seeds_) ASSERT_TRUE(dovecot_->SaveMessage("alice", ReadFile(seed)));
    WriteFile(work_.file("password"), "secret\n");
  }
  void TearDown() override { dovecot_->Stop(); }

  // A void function of its own, as ASSERT_TRUE needs one. A failure returns only from here, and
  // SetUp carries on, but gtest still skips the test body.
  void TrustTestCa() {
    std::string out;
    ASSERT_TRUE(qp::test::TrustCertificate(dovecot_->CaCertificate(), &out)) << out;
  }

  // The base command line. Tests append their options behind it, and they count on a repeated
  // option replacing the earlier one: adding "--port" with another number must make the host use
  // that number.
  std::vector<std::string> Fetch(const std::string& protocol, int port, const std::string& tls,
                                 const std::string& out) {
    return {kBinary + "/examples/fetch_mail", "--server", "127.0.0.1", "--port", std::to_string(port),
            "--user", "alice", "--password-file", work_.file("password"), "--protocol", protocol,
            "--tls", tls, "--out", out, "--timeout", "30"};
  }

  // Declared before dovecot_, so it is destroyed after it: the directory outlives the server
  // object.
  TempDir work_{"qp-example"};
  std::unique_ptr<DovecotPeer> dovecot_;
  // Paths of the seed messages, sorted by name; their count is what the tests expect in the host's
  // summary line.
  std::vector<std::string> seeds_;
};

TEST_F(ExampleHost, FetchesEveryMessageOverImapStartTlsAndPop3ImplicitTls) {
  struct Case {
    const char* protocol;
    int port;
    const char* tls;
  } cases[] = {
      {"imap4", dovecot_->ImapPort(), "starttls"},
      {"pop3", dovecot_->Pop3sPort(), "implicit"},
  };
  // Read once from the seeds, as both protocols must give the same view.
  std::vector<std::string> expected = PythonView(seeds_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    // A directory per protocol, so the second case counts its own files and not those of the
    // first.
    std::string out = work_.file(c.protocol);
    fs::create_directories(out);
    Result r = RunHost(Fetch(c.protocol, c.port, c.tls, out), work_.file("log"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(std::to_string(seeds_.size()) + " fetched, 0 skipped"), std::string::npos) << r.output;
    // The host must print the subject decoded, as UTF-8 text, and not in the encoded form of a
    // mail header.
    EXPECT_NE(r.output.find("Subject:     Grüße aus Köln"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Attachments: invoice-2026-117.pdf, items.csv"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("received"), std::string::npos) << "progress from OnReceivingDataStream";
    std::vector<std::string> saved = EmlFiles(out);
    // Fatal, because the loop below indexes seeds_ with the positions of saved.
    ASSERT_EQ(saved.size(), seeds_.size());
    // The saved files are the seeded messages byte for byte, in server order.
    for (size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(ReadFile(saved[i]), ReadFile(seeds_[i])) << saved[i];
    EXPECT_EQ(PythonView(saved), expected);
  }
}

TEST_F(ExampleHost, NewOnlyFetchesWhatItHasNotSeen) {
  std::string out = work_.file("mail");
  fs::create_directories(out);
  std::vector<std::string> argv = Fetch("imap4", dovecot_->ImapPort(), "starttls", out);
  argv.push_back("--new");
  // The first run fetches everything and leaves the record the second one reads. The two are
  // separate processes, so what was seen has to outlast the process.
  ASSERT_EQ(RunHost(argv, work_.file("log")).status, 0);
  Result again = RunHost(argv, work_.file("log"));
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("0 fetched, " + std::to_string(seeds_.size()) + " skipped"), std::string::npos)
      << again.output;
  // Arrives after the record was written, so the next run has exactly one unseen message among the
  // seeds_.size() + 1 on the server.
  ASSERT_TRUE(dovecot_->SaveMessage("alice", "From: x@example.test\r\nSubject: late\r\n\r\nnew\r\n"));
  Result late = RunHost(argv, work_.file("log"));
  ASSERT_EQ(late.status, 0) << late.output;
  EXPECT_NE(late.output.find("1 fetched"), std::string::npos) << late.output;
  EXPECT_NE(late.output.find("Subject:     late"), std::string::npos) << late.output;
  // Another account's record (POP3 on the same server) is kept apart.
  std::vector<std::string> pop = Fetch("pop3", dovecot_->Pop3sPort(), "implicit", out);
  pop.push_back("--new");
  Result other = RunHost(pop, work_.file("log"));
  // The same output directory, yet nothing counts as seen. With 3 seeds the mailbox now holds 4
  // messages, and POP3 must report "4 fetched, 0 skipped" although IMAP has fetched them all.
  EXPECT_NE(other.output.find(std::to_string(seeds_.size() + 1) + " fetched, 0 skipped"), std::string::npos)
      << other.output;
}

TEST_F(ExampleHost, FetchesThroughProxies) {
  WriteFile(work_.file("proxy-password"), std::string(ProxyPeer::kPassword) + "\n");
  struct Case {
    ProxyPeer::Kind kind;
    const char* type;
    // True where the proxy asks for a user and password; the two SOCKS cases go without.
    bool login;
  } cases[] = {
      {ProxyPeer::kDante, "socks5", false},
      {ProxyPeer::kDante, "socks4", false},
      {ProxyPeer::kTinyproxyBasic, "http", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Lives for one pass of the loop, so each case has a fresh proxy and proxy.Log() holds that
    // case alone.
    ProxyPeer proxy(c.kind);
    std::string error;
    ASSERT_TRUE(proxy.Start(&error)) << error;
    // Not created here, unlike in the tests above: the host has to make the directory itself.
    std::string out = work_.file(std::string("via-") + c.type);
    std::vector<std::string> argv = Fetch("pop3", dovecot_->Pop3sPort(), "implicit", out);
    // The port is read after Start, once the proxy is running.
    argv.insert(argv.end(), {"--proxy", "127.0.0.1:" + std::to_string(proxy.Port()), "--proxy-type", c.type});
    if (c.login)
      argv.insert(argv.end(), {"--proxy-user", ProxyPeer::kUser, "--proxy-password-file", work_.file("proxy-password")});
    Result r = RunHost(argv, work_.file("log"));
    EXPECT_EQ(r.status, 0) << r.output << proxy.Log();
    EXPECT_EQ(EmlFiles(out).size(), seeds_.size());
  }
}

TEST_F(ExampleHost, FailuresEndWithTheirReason) {
  WriteFile(work_.file("wrong"), "not-the-password\n");
  struct Case {
    std::vector<std::string> extra;
    // The host's exit status: 4 for a refused login, 2 for a command line or password file it
    // cannot use.
    int status;
    const char* text;
  } cases[] = {
      {{"--password-file", work_.file("wrong")}, 4, "Connect failed: Mail Server:"},
      {{"--protocol", "smtp"}, 2, "--protocol is pop3 or imap4"},
      {{"--password-file", work_.file("missing")}, 2, "cannot read"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = Fetch("imap4", dovecot_->ImapPort(), "starttls", work_.path());
    // Placed after the base options, so the wrong value replaces the good one and all else stays
    // valid. Each case then fails for its own reason only.
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    Result r = RunHost(argv, work_.file("log"));
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
  }
}

// A mailbox rebuilt with a new UIDVALIDITY numbers its messages from 1
// again: --new must fetch the new message 1 (and say why), and no file
// saved before may change.
TEST_F(ExampleHost, RebuiltMailboxIsFetchedAgainAndNothingIsOverwritten) {
  std::string out = work_.file("mail");
  std::vector<std::string> argv = Fetch("imap4", dovecot_->ImapPort(), "starttls", out);
  argv.push_back("--new");
  ASSERT_EQ(RunHost(argv, work_.file("log")).status, 0);
  // The paths are remembered before the rebuild, so the same files can be read again afterwards.
  std::vector<std::string> before = EmlFiles(out);
  ASSERT_EQ(before.size(), seeds_.size());
  // After this the mailbox holds none of the seeds, as the run below must find a single message.
  // Its number is one the old record already lists.
  ASSERT_TRUE(dovecot_->RebuildMailbox("alice", 4242));
  const std::string late = "From: x@example.test\r\nSubject: after the rebuild\r\n\r\nnew\r\n";
  ASSERT_TRUE(dovecot_->SaveMessage("alice", late));
  Result r = RunHost(argv, work_.file("log"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("has a new UIDVALIDITY"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("4242 now"), std::string::npos) << r.output;
  // Had the host kept trusting the old record, message 1 would count as seen and the summary would
  // read "0 fetched, 1 skipped".
  EXPECT_NE(r.output.find("1 fetched, 0 skipped"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Subject:     after the rebuild"), std::string::npos) << r.output;
  std::vector<std::string> after = EmlFiles(out);
  ASSERT_EQ(after.size(), seeds_.size() + 1);
  // Reads the old paths again after the run; a new message 1 saved under the old name would show
  // up here as changed bytes.
  for (size_t i = 0; i < seeds_.size(); ++i) EXPECT_EQ(ReadFile(before[i]), ReadFile(seeds_[i])) << before[i];
  int late_files = 0;
  // The comparison adds 1 for a file that equals the new message in full, so the sum is the number
  // of copies.
  for (const std::string& f : after) late_files += ReadFile(f) == late;
  EXPECT_EQ(late_files, 1);
  // The record now belongs to the new UIDVALIDITY: message 1 is skipped and the warning does not
  // lead to another fetch.
  Result again = RunHost(argv, work_.file("log"));
  EXPECT_NE(again.output.find("0 fetched, 1 skipped"), std::string::npos) << again.output;
}

// Without --new every run saves every message again, beside what is there.
TEST_F(ExampleHost, ASecondFetchKeepsTheFirstFiles) {
  std::string out = work_.file("mail");
  std::vector<std::string> argv = Fetch("pop3", dovecot_->Pop3sPort(), "implicit", out);
  ASSERT_EQ(RunHost(argv, work_.file("log")).status, 0);
  std::vector<std::string> first = EmlFiles(out);
  Result r = RunHost(argv, work_.file("log"));
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> both = EmlFiles(out);
  // With 3 seeds there must be 6 files. Overwriting would leave 3.
  ASSERT_EQ(both.size(), 2 * seeds_.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(ReadFile(first[i]), ReadFile(seeds_[i])) << first[i];
  // The second copy gets a number before the extension, and the output tells the user that name.
  EXPECT_NE(r.output.find(".2.eml"), std::string::npos) << r.output;
}

// Each kind of failure has its exit status, and the message names what
// failed: the server and port, the proxy, the folder, the certificate name.
TEST_F(ExampleHost, EachFailureNamesWhatFailedWithItsExitStatus) {
  // A port that was free a moment ago, with nothing started on it, so connecting to it is refused
  // at once.
  const std::string closed = std::to_string(qp::test::FreeLoopbackPorts(1)[0]);
  const std::string imap = std::to_string(dovecot_->ImapPort());
  const std::string pop3 = std::to_string(dovecot_->Pop3Port());
  // An ordinary file, so that "a-file/mail" cannot be made: a path cannot go through something
  // that is not a directory.
  WriteFile(work_.file("a-file"), "");
  struct Case {
    std::vector<std::string> extra;
    int status;
    // Each of these must appear somewhere in the output; their order is not checked.
    std::vector<std::string> texts;
  } cases[] = {
      {{"--port", closed, "--tls", "none"}, 3, {"Connect failed: ", "server 127.0.0.1:" + closed + " (imap4"}},
      {{"--server", "no-such-host.invalid"}, 3, {"server no-such-host.invalid:" + imap}},
      {{"--proxy", "127.0.0.1:" + closed}, 3, {"through socks5 proxy 127.0.0.1:" + closed}},
      {{"--protocol", "pop3", "--tls", "none"}, 3, {"hint: the server greets as IMAP4: is " + imap + " an IMAP4 port?"}},
      {{"--port", pop3, "--tls", "none", "--timeout", "10"}, 3, {"hint: the server greets as POP3: is " + pop3 + " a POP3 port?"}},
      {{"--tls", "auto"}, 5, {"implicit TLS on this port", "hint: --tls auto means implicit TLS on port " + imap}},
      {{"--out", work_.file("a-file/mail")}, 6, {"cannot make " + work_.file("a-file/mail")}},
      {{"--verbose", "--timeout", "5"}, 2, {"--timeout is 10 to 3600 seconds"}},
  };
  for (const Case& c : cases) {
    // Every case needs at least two entries in extra, as both are read here for the trace.
    SCOPED_TRACE(c.extra[0] + " " + c.extra[1]);
    // The base is IMAP with STARTTLS on the IMAP port, and a case changes only what it names.
    // "--protocol pop3 --tls none" thus speaks POP3 to the IMAP port, which is how the wrong
    // greeting comes about.
    std::vector<std::string> argv = Fetch("imap4", dovecot_->ImapPort(), "starttls", work_.path());
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    Result r = RunHost(argv, work_.file("log"));
    EXPECT_EQ(r.status, c.status) << r.output;
    for (const std::string& text : c.texts) EXPECT_NE(r.output.find(text), std::string::npos) << r.output;
  }
  // A certificate refusal names the name that was asked for.
  std::string thumb;
  ASSERT_EQ(qp::test::RunCertStore({"list"}, &thumb), 0);
  // The first 40 characters of the listing are the thumbprint to remove. This stands after the
  // loop because it takes away the trust that SetUp gave; the next test's SetUp puts it back.
  ASSERT_EQ(qp::test::RunCertStore({"remove", thumb.substr(0, 40)}), 0);
  // The port with implicit TLS, where the certificate is checked before any mail command is sent.
  Result r = RunHost(Fetch("imap4", dovecot_->ImapsPort(), "implicit", work_.path()), work_.file("log"));
  EXPECT_EQ(r.status, 5) << r.output;
  EXPECT_NE(r.output.find("certificate was refused for the name \"127.0.0.1\""), std::string::npos) << r.output;
}

// The component's protocol log, on standard error or in a file, with the
// password masked; the version comes from the registered component.
TEST_F(ExampleHost, ProtocolLogAndVersion) {
  std::vector<std::string> argv = Fetch("imap4", dovecot_->ImapPort(), "starttls", work_.file("mail"));
  argv.insert(argv.end(), {"-v", "--new"});
  Result verbose = RunHost(argv, work_.file("log"));
  ASSERT_EQ(verbose.status, 0) << verbose.output;
  EXPECT_NE(verbose.output.find("LOGIN [user] ******"), std::string::npos) << verbose.output;
  // Added to the same arguments, so this run also has --new. It has no messages left to fetch but
  // still logs in, which is why the LOGIN line can be expected in the file.
  argv.insert(argv.end(), {"--log", work_.file("protocol.log")});
  ASSERT_EQ(RunHost(argv, work_.file("log")).status, 0);
  std::string logged = ReadFile(work_.file("protocol.log"));
  EXPECT_NE(logged.find("LOGIN [user] ******"), std::string::npos) << logged;
  // Searches the whole of both texts, so the password may not turn up in any other line either.
  for (const std::string& text : {verbose.output, logged}) EXPECT_EQ(text.find("secret"), std::string::npos);
  Result version = RunHost({kBinary + "/examples/fetch_mail", "--version"}, work_.file("log"));
  EXPECT_EQ(version.status, 0);
  // Compared as a whole: no server options are given, and nothing but this line may be printed.
  EXPECT_EQ(version.output, "fetch_mail, QuillpostObj 1.0\n");
}

// Ctrl-C while the host waits for a greeting that never comes: the event
// handler answers with Cancel and the host ends as cancelled, not by the
// signal and not by the time-out.
TEST_F(ExampleHost, CtrlCCancelsTheRunningOperation) {
  // Close-on-exec keeps the listening socket out of the spawned host, which should hold only its
  // own end of the connection.
  int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // sin_port is still 0, so the system picks a free port; getsockname below reads it back into a.
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  std::string log = work_.file("log");
  // Spawn and not RunHost, which would block until the host ends; the signal has to be sent while
  // it runs.
  pid_t pid = Spawn(Fetch("pop3", ntohs(a.sin_port), "none", work_.path()), log);
  // Up to the time-out (30 s) the host waits for the greeting; signal it
  // once its connection has come in (its handler is in place by then).
  pollfd incoming{silent, POLLIN, 0};
  // Waits at most 10 s, well inside the host's 30 s. On a miss accepted stays -1 and the test goes
  // on, so the child is still signalled and waited for.
  int ready = ::poll(&incoming, 1, 10000);
  int accepted = ready == 1 ? ::accept(silent, nullptr, nullptr) : -1;
  EXPECT_GE(accepted, 0) << "the host never connected: " << ReadFile(log);
  EXPECT_NE(ReadFile(log).find("Connecting to"), std::string::npos) << ReadFile(log);
  ::kill(pid, SIGINT);
  // Wait also gives 130 for a process killed by SIGINT (128 + 2), so the status alone does not
  // tell the two endings apart. The text checked next does.
  EXPECT_EQ(Wait(pid), 130) << ReadFile(log);
  EXPECT_NE(ReadFile(log).find("stopped: cancelled"), std::string::npos) << ReadFile(log);
  // Kept open until the host has ended; closing it earlier would end the wait by a lost connection
  // and not by the cancel.
  if (accepted >= 0) ::close(accepted);
  ::close(silent);
}

}  // namespace
