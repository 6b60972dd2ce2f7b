// The TLS channel against openssl s_server: a renegotiation the server
// starts in the middle of a TLS 1.2 session (asking for a client
// certificate again), a TLS 1.3 key update that asks for the client's,
// and a server that asks for a client certificate in the first handshake.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/clock.h"
#include "client/tls_channel.h"
#include "client/tls_connect.h"
#include "client/transport.h"
#include "tests/platform/tls/support/test_pki.h"

namespace qp::client {
namespace {

class Host final : public TransportHost, public TlsHost {
 public:
  Clock& GetClock() const override { return SystemClock(); }
  LONG TransportTimeout() override { return 10; }
  void SetTimedOut() override {}
  bool IdleCancelled() override { return false; }
  void RecordTransportText(const char*, size_t) override {}
  bool SendCommandCancelled(const void*, LONG, bool) override { return false; }
  bool ReceiveResponseCancelled(const void*, LONG, bool) override { return false; }
  bool StreamPieceSentCancelled(LONG) override { return false; }
  bool InReceivingDataStream() override { return false; }
  bool InSendingDataStream() override { return false; }
  bool SecuringCancelled() override { return false; }
  void SetNativeError(DWORD code, const char*) override { errorCode = code; }
  DWORD errorCode = 0;
};

// s_server with its standard input on a pipe (lines become data, a line of
// one letter a command) and its output in a file; stopped by its own PID.
class SServer {
 public:
  SServer(const test::TestPki& pki, const std::string& leaf, const std::string& version)
      : log_(pki.Directory() + "/s_server.log") {
    args_ = {test::OpensslProgram(), "s_server", "-accept", "", "-cert", pki.Directory() + "/" + leaf + ".crt",
             "-key", pki.Directory() + "/" + leaf + ".key", version, "-verify", "1", "-crlf", "-state",
             "-naccept", "1"};
  }
  ~SServer() { Stop(); }
  // Starts it on a free port, again on another when that one was taken
  // meanwhile; true once it accepts.
  bool Start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = test::FreeLoopbackPorts(1)[0];
      Launch();
      if (WaitFor("ACCEPT")) return true;
      Stop();
    }
    return false;
  }
  int port() const { return port_; }
  std::string Output() const { return test::ReadFile(log_); }
  // Waits (up to 10 s) until the output holds text; false at once when the
  // server has ended without it.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (Output().find(text) != std::string::npos) return true;
      if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
      if (pid_ < 0) return Output().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // One line on the server's standard input, read on its own: the next is
  // written only once the server has taken this one out of the pipe.
  void Line(const std::string& text) {
    std::string line = text + "\n";
    EXPECT_EQ(::write(stdin_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    EXPECT_TRUE(PipeDrained()) << "s_server never read " << text;
  }

 private:
  void Launch() {
    args_[3] = std::to_string(port_);
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in[0], 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::close(in[1]);
      std::vector<char*> argv;
      for (std::string& a : args_) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    stdin_ = in[1];
  }
  void Stop() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // Up to 10 s; the count of unread bytes is the pipe's, seen from either end.
  bool PipeDrained() const {
    for (int i = 0; i < 10000; ++i) {
      int unread = 0;
      if (::ioctl(stdin_, FIONREAD, &unread) != 0) return false;
      if (unread == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  std::vector<std::string> args_;
  std::string log_;
  int port_ = 0;
  int stdin_ = -1;
  pid_t pid_ = -1;
};

// A transport with its TLS channel and reader, as the client stacks them.
struct TlsClient {
  TlsClient() { transport.SetReader(&reader); }
  // Connects to the loopback port and secures the connection for localhost.
  bool Secure(int port) {
    return transport.SocketConnect("127.0.0.1", port) && SecureTransport(transport, tls, "localhost");
  }
  Host host;
  Transport transport{host};
  TlsChannel tls{transport, host, host};
  ReplyReader reader{transport};
};

class TlsWithSServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pki.MakeCa(&error)) << error;
    test::TestPki::Leaf leaf;
    ASSERT_TRUE(pki.MakeLeaf("localhost", {}, &leaf, &error)) << error;
    ASSERT_TRUE(test::TrustInRootStore(pki.CaCertificate()));
  }

  // Connects, reads one line, lets the server run its command, reads
  // another and answers; the answer must reach the server.
  void Session(const std::string& version, const std::string& command) {
    SServer server(pki, "localhost", version);
    ASSERT_TRUE(server.Start()) << server.Output();
    TlsClient client;
    ASSERT_TRUE(client.Secure(server.port())) << std::hex << client.host.errorCode << server.Output();
    ReplyReader& reader = client.reader;
    Transport& transport = client.transport;
    server.Line("* OK before");
    Reply reply;
    ASSERT_TRUE(reader.ReadReply(false, "*", &reply));
    EXPECT_EQ(reply.text, "* OK before\r\n");
    server.Line(command);
    server.Line("* OK after");
    ASSERT_TRUE(reader.ReadReply(false, "*", &reply)) << server.Output();
    EXPECT_EQ(reply.text, "* OK after\r\n");
    ASSERT_TRUE(transport.SendData("A0001 NOOP\r\n", 12));
    EXPECT_TRUE(server.WaitFor("A0001 NOOP")) << server.Output();
    output = server.Output();
  }

  test::TestPki pki;
  std::string output;
};

TEST_F(TlsWithSServer, RenegotiationWithAClientCertificateRequest) {
  Session("-tls1_2", "R");
  // After the server's hello request the client's second hello arrived and
  // the handshake finished again: the renegotiation ran.
  size_t request = output.find("write hello request");
  ASSERT_NE(request, std::string::npos) << output;
  size_t hello = output.find("read client hello", request);
  ASSERT_NE(hello, std::string::npos) << output;
  EXPECT_NE(output.find("read finished", hello), std::string::npos) << output;
}

TEST_F(TlsWithSServer, KeyUpdateAskingForTheClients) {
  Session("-tls1_3", "K");
  size_t update = output.find("write server key update");
  ASSERT_NE(update, std::string::npos) << output;
  EXPECT_NE(output.find("read client key update", update), std::string::npos) << output;
}

// The machine's Root store is trusted as the user's is; a CA in neither
// store is refused.
TEST(TlsTrustStores, ALocalMachineRootIsTrustedAndNoRootIsRefused) {
  for (bool trusted : {true, false}) {
    test::TestPki pki;
    std::string error;
    ASSERT_TRUE(pki.MakeCa(&error)) << error;
    test::TestPki::Leaf leaf;
    ASSERT_TRUE(pki.MakeLeaf("localhost", {}, &leaf, &error)) << error;
    if (trusted) {
      ASSERT_TRUE(test::TrustInRootStore(pki.CaCertificate(), crypt::CERT_SYSTEM_STORE_LOCAL_MACHINE));
    }
    SServer server(pki, "localhost", "-tls1_3");
    ASSERT_TRUE(server.Start()) << server.Output();
    TlsClient client;
    EXPECT_EQ(client.Secure(server.port()), trusted) << std::hex << client.host.errorCode << server.Output();
    if (!trusted) continue;
    server.Line("* OK trusted");
    Reply reply;
    ASSERT_TRUE(client.reader.ReadReply(false, "*", &reply)) << server.Output();
    EXPECT_EQ(reply.text, "* OK trusted\r\n");
  }
}

}  // namespace
}  // namespace qp::client
