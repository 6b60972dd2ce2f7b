// The transport against loopback peers: a scripted server, a listener with a
// full backlog, a port nobody listens on. Time-outs run on a fake clock;
// a few real-time ones are grouped at the end.
#include "client/transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/net/winsock_errors.h"
#include "platform/sys/lasterror.h"
#include "tests/support/scripted_server.h"

namespace qp::client {
namespace {

using test::ScriptedServer;

// Time moves only when the transport sleeps, plus a tick per reading (so a
// wait without pauses, like the connect wait, ends too).
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t tick = 0) : tick_(tick) {}
  int64_t NowMillis() override { return now_ += tick_; }
  void SleepMillis(int64_t millis) override {
    if (millis > 0) now_ += millis;
    ++sleeps;
  }
  int sleeps = 0;

 private:
  int64_t now_ = 1000;
  int64_t tick_;
};

class TestHost final : public TransportHost {
 public:
  explicit TestHost(Clock& clock, LONG timeout = 10) : clock_(clock), timeout_(timeout) {}
  Clock& GetClock() const override { return clock_; }
  LONG TransportTimeout() override { return timeout_; }
  void SetTimedOut() override { timedOut = true; }
  bool IdleCancelled() override {
    if (onIdle) onIdle();
    return ++idles == cancelAtIdle;
  }
  void RecordTransportText(const char* text, size_t length) override { recorded.append(text, length); }
  bool SendCommandCancelled(const void* bytes, LONG count, bool isDataStream) override {
    sent.emplace_back(static_cast<const char*>(bytes), static_cast<size_t>(count));
    sentAsStream.push_back(isDataStream);
    return cancelSend;
  }
  bool ReceiveResponseCancelled(const void* bytes, LONG count, bool) override {
    announced.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    chunks.emplace_back(static_cast<const char*>(bytes), static_cast<size_t>(count));
    if (onAnnounce) onAnnounce();
    bool cancel = cancelReceiveOnce;
    cancelReceiveOnce = false;
    return cancel;
  }
  bool StreamPieceSentCancelled(LONG bytes) override {
    streamSent += bytes;
    return false;
  }
  bool InReceivingDataStream() override { return receivingStream; }
  bool InSendingDataStream() override { return sendingStream; }

  bool timedOut = false;
  int idles = 0;
  int cancelAtIdle = -1;
  bool cancelSend = false;
  bool cancelReceiveOnce = false;
  bool receivingStream = false;
  bool sendingStream = false;
  LONG streamSent = 0;
  std::string recorded;
  std::string announced;
  std::vector<std::string> chunks;  // as announced, one per receive
  std::function<void()> onIdle;
  std::function<void()> onAnnounce;
  std::vector<std::string> sent;
  std::vector<bool> sentAsStream;

 private:
  Clock& clock_;
  LONG timeout_;
};

// A loopback socket on a free port: listening (backlog as given, filled
// with connections when asked) or only bound, so nobody listens there.
class LocalPort {
 public:
  LocalPort(bool listening, bool fillBacklog = false) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listening) ::listen(fd_, 0);
    if (!fillBacklog) return;
    // Backlog 0 takes one connection; a few more leave SYNs unanswered.
    for (int i = 0; i < 3; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
    }
    usleep(50000);
  }
  ~LocalPort() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_;
  std::vector<int> fillers_;
};

struct Fixture {
  explicit Fixture(LONG timeout = 10, int64_t tick = 0) : clock(tick), host(clock, timeout), transport(host) {
    transport.SetReader(&reader);
  }
  FakeClock clock;
  TestHost host;
  Transport transport;
  ReplyReader reader{transport};
};

TEST(TransportConnect, RefusedGives10061) {
  LocalPort closed(false);
  Fixture f;
  sys::SetLastError(0);
  EXPECT_FALSE(f.transport.SocketConnect("127.0.0.1", closed.port()));
  EXPECT_EQ(sys::GetLastError(), net::WSAECONNREFUSED);
  EXPECT_FALSE(f.transport.IsOpen());
  EXPECT_EQ(f.host.recorded, "");
}

TEST(TransportConnect, UnresolvableHostGives11001) {
  Fixture f;
  EXPECT_FALSE(f.transport.SocketConnect("a..b", 110));
  EXPECT_EQ(sys::GetLastError(), net::WSAHOST_NOT_FOUND);
}

TEST(TransportConnect, NameWithSeveralAddressesRecordsConnectedOnce) {
  // localhost may come as ::1 first, which nobody serves here: the next
  // address is tried.
  ScriptedServer server({ScriptedServer::Silence()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("localhost", server.port()));
  EXPECT_TRUE(f.transport.IsOpen());
  EXPECT_EQ(f.host.recorded, "Connected\r\n");
  f.transport.Close();
  EXPECT_FALSE(f.transport.IsOpen());
  EXPECT_EQ(server.Finish(), "");
}

TEST(TransportConnect, FullBacklogTimesOutOnTheClock) {
  LocalPort busy(true, true);
  Fixture f(60, 5);
  EXPECT_FALSE(f.transport.SocketConnect("127.0.0.1", busy.port()));
  EXPECT_EQ(sys::GetLastError(), net::WSAETIMEDOUT);
  EXPECT_TRUE(f.host.timedOut);
  EXPECT_GT(f.host.idles, 1000);
}

TEST(TransportConnect, CancelFromIdleEndsTheConnect) {
  LocalPort busy(true, true);
  Fixture f(60, 5);
  f.host.cancelAtIdle = 3;
  EXPECT_FALSE(f.transport.SocketConnect("127.0.0.1", busy.port()));
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_CANCELLED);
  EXPECT_EQ(f.host.idles, 3);
  EXPECT_FALSE(f.host.timedOut);
}

TEST(TransportReceive, SilentServerTimesOutWith10060) {
  ScriptedServer server({ScriptedServer::Send("* OK hi\r\n"), ScriptedServer::Silence()});
  Fixture f(10);
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  Reply reply;
  ASSERT_TRUE(f.reader.ReadReply(false, "*", &reply));
  EXPECT_EQ(reply.status, "OK");
  int sleepsBefore = f.clock.sleeps;
  EXPECT_FALSE(f.reader.ReadReply(false, "A0001", &reply));
  EXPECT_EQ(sys::GetLastError(), net::WSAETIMEDOUT);
  EXPECT_TRUE(f.host.timedOut);
  // The idle events come between 5 ms pauses: 2,000 in 10 s, then one more
  // look at the clock.
  int sleeps = f.clock.sleeps - sleepsBefore;
  EXPECT_GE(sleeps, 2000);
  EXPECT_LE(sleeps, 2001);
  EXPECT_EQ(server.Finish(), "");
}

TEST(TransportReceive, CancelFromIdleGives1223AndKeepsTheConnection) {
  ScriptedServer server({ScriptedServer::Pause(300), ScriptedServer::Send("A0001 OK late\r\n"),
                         ScriptedServer::Silence()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  f.host.cancelAtIdle = 2;
  Reply reply;
  EXPECT_FALSE(f.reader.ReadReply(false, "A0001", &reply));
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_CANCELLED);
  EXPECT_FALSE(f.host.timedOut);
  EXPECT_TRUE(f.transport.IsOpen());
  // The reply still comes to the next read.
  ASSERT_TRUE(f.reader.ReadReply(false, "A0001", &reply));
  EXPECT_EQ(reply.text, "A0001 OK late\r\n");
  server.Finish();
}

TEST(TransportReceive, CancelFromReceiveResponseKeepsTheChunkForTheNextRead) {
  ScriptedServer server({ScriptedServer::Send("* 1 EXISTS\r\nA0001 OK done\r\n"), ScriptedServer::Silence()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  f.host.cancelReceiveOnce = true;
  Reply reply;
  EXPECT_FALSE(f.reader.ReadReply(false, "A0001", &reply));
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_CANCELLED);
  EXPECT_EQ(f.host.recorded, "Connected\r\n* 1 EXISTS\r\nA0001 OK done\r\n");
  ASSERT_TRUE(f.reader.ReadReply(false, "A0001", &reply));
  EXPECT_EQ(reply.text, "* 1 EXISTS\r\nA0001 OK done\r\n");
  EXPECT_EQ(f.host.announced, reply.text);  // announced once, when it arrived
  server.Finish();
}

TEST(TransportReceive, DropMidReplyGives10060) {
  ScriptedServer server({ScriptedServer::Send("* 1 EXISTS\r\nA00"), ScriptedServer::Drop()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  Reply reply;
  EXPECT_FALSE(f.reader.ReadReply(false, "A0001", &reply));
  EXPECT_EQ(sys::GetLastError(), net::WSAETIMEDOUT);
  EXPECT_FALSE(f.host.timedOut);
  EXPECT_EQ(f.host.recorded, "Connected\r\n* 1 EXISTS\r\nA00");
  server.Finish();
}

TEST(TransportReceive, RepliesSplitAcrossSegments) {
  const std::string wire = "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nA0001 OK Capability completed.\r\n";
  for (size_t at : {size_t{1}, size_t{20}, size_t{35}, size_t{36}, wire.size() - 2, wire.size() - 1}) {
    // The rest goes out once the client has received the first part.
    ScriptedServer server({ScriptedServer::Send(wire.substr(0, at)), ScriptedServer::Await(),
                           ScriptedServer::Send(wire.substr(at)), ScriptedServer::Silence()});
    Fixture f;
    f.host.onAnnounce = [&server] { server.Release(); };
    ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
    Reply reply;
    ASSERT_TRUE(f.reader.ReadReply(false, "A0001", &reply)) << at;
    EXPECT_EQ(f.host.chunks, (std::vector<std::string>{wire.substr(0, at), wire.substr(at)})) << at;
    EXPECT_EQ(reply.text, wire) << at;
    EXPECT_EQ(reply.status, "OK") << at;
    EXPECT_EQ(f.host.announced, wire) << at;
    EXPECT_EQ(f.host.recorded, "Connected\r\n" + wire) << at;
    server.Finish();
  }
}

TEST(TransportReceive, CompletionMergedWithUnsolicitedLineDoesNotStall) {
  ScriptedServer server({ScriptedServer::Expect("A0001 NOOP\r\n"),
                         ScriptedServer::Send("A0001 OK Noop completed.\r\n* 2 EXISTS\r\n"),
                         ScriptedServer::Expect("A0002 NOOP\r\n"), ScriptedServer::Send("A0002 OK done\r\n"),
                         ScriptedServer::Silence()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  Reply reply;
  ASSERT_TRUE(f.transport.SocketSend("A0001 NOOP\r\n", 12, true));
  ASSERT_TRUE(f.reader.ReadReply(false, "A0001", &reply));
  EXPECT_EQ(reply.text, "A0001 OK Noop completed.\r\n");
  ASSERT_TRUE(f.transport.SocketSend("A0002 NOOP\r\n", 12, true));
  ASSERT_TRUE(f.reader.ReadReply(false, "A0002", &reply));
  EXPECT_EQ(reply.Data(), "* 2 EXISTS\r\n");
  EXPECT_EQ(reply.status, "OK");
  EXPECT_FALSE(f.host.timedOut);
  EXPECT_EQ(server.Finish(), "");
}

TEST(TransportReceive, DataStreamChunksAreNeitherRecordedNorAnnounced) {
  ScriptedServer server({ScriptedServer::Send("message data"), ScriptedServer::Silence()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  f.host.receivingStream = true;
  std::string chunk;
  ASSERT_TRUE(f.transport.ReceiveChunk(&chunk));
  EXPECT_EQ(chunk, "message data");
  EXPECT_EQ(f.host.recorded, "Connected\r\n");
  EXPECT_EQ(f.host.announced, "");
  server.Finish();
}

TEST(TransportReceive, CloseDropsCarriedBytes) {
  ScriptedServer server({ScriptedServer::Send("+OK hi\r\n-ERR stray\r\n"), ScriptedServer::Silence()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  Reply reply;
  ASSERT_TRUE(f.reader.ReadReply(true, "*", &reply));
  EXPECT_EQ(f.reader.CarryOver(), "-ERR stray\r\n");
  f.transport.Close();
  EXPECT_EQ(f.reader.CarryOver(), "");
  server.Finish();
}

TEST(TransportPeek, LeavesTheBytesForRecvExact) {
  const std::string head = "HTTP/1.1 200 Connection established\r\n\r\n";
  ScriptedServer server({ScriptedServer::Send(head.substr(0, 10)), ScriptedServer::Await(),
                         ScriptedServer::Send(head.substr(10) + "+OK"), ScriptedServer::Silence()});
  // Real time: the second part must have a chance to arrive.
  TestHost host(SystemClock());
  // The first part is in the client's buffer once the server awaits (a
  // loopback send delivers at once); the second pause after that comes from
  // a peek that found only those bytes. Then the rest goes out.
  int heldPauses = 0;
  host.onIdle = [&] {
    if (server.Awaiting() && ++heldPauses == 2) server.Release();
  };
  Transport transport(host);
  ASSERT_TRUE(transport.SocketConnect("127.0.0.1", server.port()));
  std::string peeked;
  ASSERT_TRUE(transport.PeekUntil("\r\n\r\n", &peeked));
  EXPECT_EQ(peeked, head + "+OK");
  std::string exact(head.size(), '\0');
  ASSERT_TRUE(transport.RecvExact(exact.data(), exact.size()));
  EXPECT_EQ(exact, head);
  EXPECT_EQ(host.recorded, "Connected\r\n");
  EXPECT_EQ(heldPauses, 2);  // the peek saw the first part alone
  EXPECT_EQ(server.Finish(), "");
}

TEST(TransportPeek, PendingBytesWithoutTerminatorPauseAndTimeOut) {
  ScriptedServer server({ScriptedServer::Send("HTTP/1.1 200 partial"), ScriptedServer::Silence()});
  Fixture f(10);
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  std::string peeked;
  EXPECT_FALSE(f.transport.PeekUntil("\r\n\r\n", &peeked));
  EXPECT_EQ(sys::GetLastError(), net::WSAETIMEDOUT);
  EXPECT_TRUE(f.host.timedOut);
  // No spinning on the same bytes: one pause per poll.
  EXPECT_GE(f.clock.sleeps, 1990);
  server.Finish();
}

TEST(TransportPeek, SixtyFourKilobytesWithoutTerminatorFail) {
  ScriptedServer server({ScriptedServer::Send(std::string(70000, 'h')), ScriptedServer::Silence()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  std::string peeked;
  EXPECT_FALSE(f.transport.PeekUntil("\r\n\r\n", &peeked));
  EXPECT_EQ(sys::GetLastError(), net::WSAEMSGSIZE);
  server.Finish();
}

TEST(TransportRecvExact, PeerCloseGives10060) {
  ScriptedServer server({ScriptedServer::Send("abc"), ScriptedServer::Drop()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  char buffer[10];
  EXPECT_FALSE(f.transport.RecvExact(buffer, sizeof buffer));
  EXPECT_EQ(sys::GetLastError(), net::WSAETIMEDOUT);
  EXPECT_TRUE(f.transport.RecvExact(nullptr, 5));
  server.Finish();
}

TEST(TransportSend, PiecesOfAtMost8194Bytes) {
  std::string data(19999, 'd');
  data += "\n";
  ScriptedServer server({ScriptedServer::Expect(data), ScriptedServer::Silence()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  ASSERT_TRUE(f.transport.SocketSend(data.data(), data.size(), true));
  ASSERT_EQ(f.host.sent.size(), 3u);
  EXPECT_EQ(f.host.sent[0].size(), 8194u);
  EXPECT_EQ(f.host.sent[1].size(), 8194u);
  EXPECT_EQ(f.host.sent[2].size(), 3612u);
  EXPECT_EQ(f.host.recorded, "Connected\r\n" + data);
  EXPECT_EQ(server.Finish(), "");
}

TEST(TransportSend, MaskedFormIsRecordedOnceInPlaceOfTheLine) {
  ScriptedServer server({ScriptedServer::Expect("PASS secret\r\n"), ScriptedServer::Silence()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  ASSERT_TRUE(f.transport.SocketSend("PASS secret\r\n", 13, true, "PASS ******\r\n"));
  EXPECT_EQ(f.host.recorded, "Connected\r\nPASS ******\r\n");
  EXPECT_EQ(server.Finish(), "");
}

TEST(TransportSend, CancelFromSendCommandSendsNothing) {
  // Open until Finish, so a send would be recorded.
  ScriptedServer server({ScriptedServer::Silence()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  f.host.cancelSend = true;
  EXPECT_FALSE(f.transport.SocketSend("QUIT\r\n", 6, true));
  EXPECT_EQ(sys::GetLastError(), sys::ERROR_CANCELLED);
  server.Finish();
  EXPECT_EQ(server.Received(), "");
}

TEST(TransportSend, DataStreamReportsProgressAndIdles) {
  std::string data(8194 * 12, 'm');
  data += "\n";
  ScriptedServer server({ScriptedServer::Expect(data), ScriptedServer::Silence()});
  Fixture f;
  ASSERT_TRUE(f.transport.SocketConnect("127.0.0.1", server.port()));
  f.host.sendingStream = true;
  ASSERT_TRUE(f.transport.SocketSend(data.data(), data.size(), true));
  EXPECT_EQ(f.host.streamSent, static_cast<LONG>(data.size()));
  EXPECT_EQ(f.host.recorded, "Connected\r\n");
  EXPECT_EQ(f.host.sent.size(), 13u);
  EXPECT_TRUE(f.host.sentAsStream.at(0));
  EXPECT_EQ(f.host.idles, 1);  // after the eleventh piece
  EXPECT_EQ(server.Finish(), "");
}

// Real time, one second each: the clock seam is not what ends these waits.
TEST(TransportRealTime, ConnectAndReceiveTimeOutAfterTheTimeout) {
  LocalPort busy(true, true);
  TestHost host(SystemClock(), 1);
  Transport transport(host);
  EXPECT_FALSE(transport.SocketConnect("127.0.0.1", busy.port()));
  EXPECT_EQ(sys::GetLastError(), net::WSAETIMEDOUT);

  ScriptedServer server({ScriptedServer::Silence()});
  host.timedOut = false;
  ASSERT_TRUE(transport.SocketConnect("127.0.0.1", server.port()));
  char buffer[16];
  EXPECT_EQ(transport.SocketRecv(buffer, sizeof buffer), -1);
  EXPECT_EQ(sys::GetLastError(), net::WSAETIMEDOUT);
  EXPECT_TRUE(host.timedOut);
  server.Finish();
}

}  // namespace
}  // namespace qp::client
