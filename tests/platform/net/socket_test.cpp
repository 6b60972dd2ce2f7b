// The socket layer against loopback peers only.
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/lasterror.h"

namespace qp::net {
namespace {

// A loopback socket bound to a free port; listening unless told otherwise.
struct LoopbackPort {
  // Binds to port 0 so that the kernel picks a free port, then reads it back in host byte order.
  // The backlog matters only when listening.
  explicit LoopbackPort(bool listening, int backlog = 8) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    if (listening) {
      EXPECT_EQ(::listen(fd, backlog), 0);
    }
  }
  ~LoopbackPort() { ::close(fd); }
  // Does not block: it gives -1 when no connection is queued. The caller owns the descriptor it
  // returns.
  int Accept() const { return ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }
  int fd;
  int port;
};

// A numeric address needs no name lookup. at(0) throws on an empty list, so a failed Resolve stops
// the test there.
Address LoopbackAddress(int port) {
  std::vector<Address> addresses;
  EXPECT_TRUE(Resolve("127.0.0.1", port, &addresses));
  return addresses.at(0);
}

// Connects and waits for the outcome; the Winsock number (0 = connected).
DWORD ConnectAndWait(Socket& s, int port, long waitMicros) {
  Address address = LoopbackAddress(port);
  if (!s.Open(address)) return sys::GetLastError();
  switch (s.StartConnect(address)) {
    case ConnectStart::kConnected:
      return 0;
    case ConnectStart::kFailed:
      return sys::GetLastError();
    case ConnectStart::kPending:
      break;
  }
  // A pending connect becomes writable when it fails as well as when it succeeds, so ConnectError
  // has to tell the two apart. WSAETIMEDOUT here means only that no outcome came within
  // waitMicros.
  if (s.PollWritable(waitMicros) != PollResult::kReady) return WSAETIMEDOUT;
  return s.ConnectError();
}

TEST(Resolve, LiteralsAndNames) {
  std::vector<Address> addresses;
  ASSERT_TRUE(Resolve("127.0.0.1", 143, &addresses));
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses[0].family, AF_INET);
  // The port is stored in network byte order, hence the conversion before comparing.
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(&addresses[0].storage)->sin_port), 143);
  ASSERT_TRUE(Resolve("localhost", 110, &addresses));
  EXPECT_FALSE(addresses.empty());
}

TEST(Resolve, NameWithoutAddressGives11001) {
  // An empty label never leaves the machine: the resolver refuses it itself.
  std::vector<Address> addresses;
  // Clears the thread's last error so that an old number cannot pass for the one Resolve sets.
  sys::SetLastError(0);
  EXPECT_FALSE(Resolve("a..b", 110, &addresses));
  EXPECT_EQ(sys::GetLastError(), WSAHOST_NOT_FOUND);
  EXPECT_TRUE(addresses.empty());
}

TEST(SocketConnect, OutcomesOnLoopback) {
  LoopbackPort listening(true);
  LoopbackPort closed(false);  // bound, so nobody else takes the port, but not listening
  Socket good, refused;
  // Nobody calls Accept: the kernel completes the handshake for a listening socket by itself, as
  // long as the backlog has room.
  EXPECT_EQ(ConnectAndWait(good, listening.port, 2000000), 0u);
  EXPECT_EQ(ConnectAndWait(refused, closed.port, 2000000), WSAECONNREFUSED);
}

TEST(SocketConnect, FullBacklogStaysPending) {
  // With a backlog of 0 the kernel queues very few unaccepted connections, and later attempts get
  // no answer.
  LoopbackPort listening(true, 0);
  // The sockets stay open in the vector, so the queue places they take are not given back during
  // the loop.
  std::vector<Socket> clients(4);
  int pending = 0;
  for (Socket& s : clients) {
    if (ConnectAndWait(s, listening.port, 100000) == WSAETIMEDOUT) ++pending;
  }
  // How many connections fit is up to the kernel, so the test asks only that at least one of the
  // four stays pending.
  EXPECT_GT(pending, 0);
}

TEST(SocketIo, SendReceivePeekShutdown) {
  LoopbackPort listening(true);
  Socket client;
  ASSERT_EQ(ConnectAndWait(client, listening.port, 2000000), 0u);
  Socket server(listening.Accept());
  ASSERT_TRUE(server.Valid());

  char buffer[64];
  // An empty but open connection gives -1 with WSAEWOULDBLOCK; the 0 at the end of this test means
  // that the peer has finished sending. Callers must keep the two apart.
  EXPECT_EQ(server.Receive(buffer, sizeof buffer), -1);
  EXPECT_EQ(sys::GetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(server.PollReadable(100), PollResult::kNotReady);

  ASSERT_EQ(client.Send("hello\r\n", 7), 7);
  ASSERT_EQ(server.PollReadable(2000000), PollResult::kReady);
  // Peek leaves the bytes queued, so the Receive after it still gets all 7 and not just the last
  // 2.
  EXPECT_EQ(server.Peek(buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  ASSERT_EQ(server.Receive(buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(buffer, 7), "hello\r\n");

  ASSERT_TRUE(client.ShutdownSend());
  ASSERT_EQ(server.PollReadable(2000000), PollResult::kReady);
  EXPECT_EQ(server.Receive(buffer, sizeof buffer), 0);
}

TEST(SocketIo, SendToClosedPeerFailsWithoutSignal) {
  LoopbackPort listening(true);
  Socket client;
  ASSERT_EQ(ConnectAndWait(client, listening.port, 2000000), 0u);
  ::close(listening.Accept());
  // The first send may still be taken; the reset shows on a later one,
  // which must fail with a number instead of killing the process.
  long n = 0;
  // Up to 50 sends, 10 ms apart, leave about half a second for the reset to arrive; the loop stops
  // at the first failure.
  for (int i = 0; i < 50 && n >= 0; ++i) {
    n = client.Send("x", 1);
    if (n >= 0) usleep(10000);
  }
  EXPECT_EQ(n, -1);
  EXPECT_EQ(sys::GetLastError(), WSAECONNRESET);
}

// select() cannot handle descriptors from 1024 up, so polling 1500 shows that the wait does not
// depend on it.
TEST(SocketIo, PollWorksAboveDescriptor1024) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 2048) GTEST_SKIP() << "descriptor limit below 2048";
  // A process may raise its soft limit up to the hard one without privileges; without this, dup2
  // to 1500 could fail.
  if (limit.rlim_cur < 2048) {
    limit.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  LoopbackPort listening(true);
  Socket low;
  ASSERT_EQ(ConnectAndWait(low, listening.port, 2000000), 0u);
  // The copy refers to the same connection, so closing the low descriptor leaves it open under
  // 1500.
  Socket high(::dup2(low.fd(), 1500));
  low.Close();
  ASSERT_EQ(high.fd(), 1500);
  Socket server(listening.Accept());
  ASSERT_EQ(server.Send("x", 1), 1);
  EXPECT_EQ(high.PollReadable(2000000), PollResult::kReady);
  EXPECT_EQ(high.PollWritable(0), PollResult::kReady);
}

TEST(SocketHandle, MoveAndRelease) {
  LoopbackPort listening(true);
  Socket a;
  ASSERT_EQ(ConnectAndWait(a, listening.port, 2000000), 0u);
  int fd = a.fd();
  Socket b(std::move(a));
  EXPECT_FALSE(a.Valid());
  EXPECT_EQ(b.fd(), fd);
  Socket c;
  c = std::move(b);
  EXPECT_EQ(c.fd(), fd);
  // Release gives up the descriptor without closing it, so the test has to close it itself.
  int released = c.Release();
  EXPECT_FALSE(c.Valid());
  EXPECT_EQ(released, fd);
  ::close(released);
}

}  // namespace
}  // namespace qp::net
