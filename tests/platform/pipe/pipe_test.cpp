// The pipe layer against socket peers in the test's own platform home.
#include "platform/pipe/pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/sys/lasterror.h"
#include "tests/platform/pipe/fake_pipe_service.h"
#include "tests/support/test_support.h"

namespace qp::pipe {
namespace {

using qp::test::BindPipeSocket;
using qp::test::FakePipeService;

constexpr char16_t kName[] = u"\\\\.\\pipe\\{0D6B1F2E-7A93-4C15-B8E4-5F21C90A7D36}";

std::string RunDir() { return platform::PlatformDir("run"); }

// The prefix matches in either case, and the rest becomes a UTF-8 file name, so U+00E9 turns into
// the bytes C3 A9.
TEST(PipeName, MapsToASocketInTheRunFolder) {
  EXPECT_EQ(PipeSocketPath(kName), RunDir() + "/{0D6B1F2E-7A93-4C15-B8E4-5F21C90A7D36}");
  EXPECT_EQ(PipeSocketPath(u"\\\\.\\PIPE\\queue"), RunDir() + "/queue");
  EXPECT_EQ(PipeSocketPath(u"\\\\.\\pipe\\caf\u00e9"), RunDir() + "/caf\xC3\xA9");
  struct stat st;
  ASSERT_EQ(::lstat(RunDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PipeName, RefusesWhatIsNotAPipeFileName) {
  // Two limits are at work: 257 units fail the name check, while 200 pass it but cannot fit a Unix
  // socket address, whose path field holds 108 bytes on Linux.
  const std::u16string tooLong(257, u'x');
  const std::u16string tooLongForASocket(200, u'x');
  const struct {
    std::u16string name;
    DWORD error;
  } cases[] = {
      {u"", ERROR_INVALID_NAME},
      {u"queue", ERROR_INVALID_NAME},
      {u"\\\\server\\pipe\\queue", ERROR_INVALID_NAME},
      {u"\\\\.\\pipe\\", ERROR_INVALID_NAME},
      {u"\\\\.\\pipe\\.", ERROR_INVALID_NAME},
      {u"\\\\.\\pipe\\..", ERROR_INVALID_NAME},
      {u"\\\\.\\pipe\\../registry", ERROR_INVALID_NAME},
      {u"\\\\.\\pipe\\a/b", ERROR_INVALID_NAME},
      {u"\\\\.\\pipe\\" + tooLong, ERROR_INVALID_NAME},
      {u"\\\\.\\pipe\\" + tooLongForASocket, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& c : cases) {
    // Cleared so that the code left by the case before cannot satisfy this one.
    sys::SetLastError(0);
    EXPECT_EQ(PipeSocketPath(c.name.c_str()), "") << qp::test::U8(c.name);
    EXPECT_EQ(sys::GetLastError(), c.error) << qp::test::U8(c.name);
  }
  sys::SetLastError(0);
  EXPECT_EQ(PipeSocketPath(nullptr), "");
  EXPECT_EQ(sys::GetLastError(), ERROR_INVALID_NAME);
}

TEST(PipeClient, NoServiceMeansTheFileIsNotFound) {
  std::string path = PipeSocketPath(kName);
  PipeClient pipe;
  // Nothing there; a socket nobody listens on; a plain file.
  EXPECT_FALSE(pipe.Open(kName, 0));
  // 2 is ERROR_FILE_NOT_FOUND, which all three situations must give.
  EXPECT_EQ(sys::GetLastError(), 2u);
  // Bound but not listening: the socket file exists, yet connecting to it is refused.
  int stale = BindPipeSocket(kName, false);
  EXPECT_FALSE(pipe.Open(kName, 0));
  EXPECT_EQ(sys::GetLastError(), 2u);
  ::close(stale);
  ::unlink(path.c_str());
  qp::test::WriteFile(path, "not a socket");
  EXPECT_FALSE(pipe.Open(kName, 0));
  EXPECT_EQ(sys::GetLastError(), 2u);
  EXPECT_FALSE(pipe.IsOpen());
}

TEST(PipeClient, RefusesARunFolderOthersCanCreateIn) {
  FakePipeService service(kName, [](int) {});
  std::string run = RunDir();
  PipeClient pipe;
  ASSERT_TRUE(pipe.Open(kName, 0));
  // Write permission for group or others is enough to be refused: 0702 grants others write alone,
  // and the sticky bit in 01777 does not help. The Open above worked with the same service, so the
  // mode is the sole difference.
  for (mode_t mode : {0770, 0702, 0777, 01777}) {
    ASSERT_EQ(::chmod(run.c_str(), mode), 0);
    sys::SetLastError(0);
    EXPECT_FALSE(pipe.Open(kName, 0)) << std::oct << mode;
    EXPECT_EQ(sys::GetLastError(), ERROR_ACCESS_DENIED) << std::oct << mode;
  }
  ASSERT_EQ(::chmod(run.c_str(), 0700), 0);
  // The folder is checked anew on each Open, so the same client succeeds once the mode is back at
  // 0700.
  EXPECT_TRUE(pipe.Open(kName, 0));
}

TEST(PipeClient, RefusesARunFolderThatIsALink) {
  qp::test::TempDir elsewhere;
  std::string run = RunDir();
  ASSERT_EQ(::rmdir(run.c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), run.c_str()), 0);
  // Started after the swap, so its socket is reachable through the link and the refusal cannot
  // come from a missing service.
  FakePipeService service(kName, [](int) {});
  PipeClient pipe;
  EXPECT_FALSE(pipe.Open(kName, 0));
  EXPECT_EQ(sys::GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(PipeClient, RefusesARunFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  FakePipeService service(kName, [](int) {});
  // Root can still reach the socket after this, so the refusal has to come from a check of the
  // owner, not from file permissions.
  ASSERT_EQ(::chown(RunDir().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  PipeClient pipe;
  EXPECT_FALSE(pipe.Open(kName, 0));
  EXPECT_EQ(sys::GetLastError(), ERROR_ACCESS_DENIED);
}

// A service whose queue of pending connections is full: busy until it
// accepts one.
struct BusyService {
  // Linux still queues a connection with a backlog of 0, so the loop connects until the kernel
  // refuses instead of relying on a count.
  BusyService() : listener(BindPipeSocket(kName, true, 0)) {
    std::string path = PipeSocketPath(kName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    for (;;) {
      // Non-blocking, because a blocking connect would wait for a free place instead of failing
      // with EAGAIN.
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        EXPECT_EQ(errno, EAGAIN);
        ::close(fd);
        break;
      }
      pending.push_back(fd);
    }
  }
  ~BusyService() {
    for (int fd : pending) ::close(fd);
    ::close(listener);
  }
  int listener;
  std::vector<int> pending;
};

// Whether the thread sleeps (up to 10 s): what Open does between its tries
// on a busy pipe, and nowhere else.
bool ThreadSleeps(pid_t tid) {
  // The file starts with the number of the system call the thread is blocked in. For a thread on
  // the CPU it holds a word instead, so the scan fails and the number stays -1.
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  for (int i = 0; i < 10000; ++i) {
    long number = -1;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      if (std::fscanf(f, "%ld", &number) != 1) number = -1;
      std::fclose(f);
    }
    if (number == SYS_clock_nanosleep || number == SYS_nanosleep) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(PipeClient, ABusyPipeIsWaitedForWithinItsBound) {
  BusyService busy;
  PipeClient pipe;
  EXPECT_FALSE(pipe.Open(kName, 0));
  EXPECT_EQ(sys::GetLastError(), ERROR_PIPE_BUSY);
  // With no wait allowed the answer is "busy"; once a wait was allowed and ran out, it is a
  // timeout.
  EXPECT_FALSE(pipe.Open(kName, 50));
  EXPECT_EQ(sys::GetLastError(), ERROR_SEM_TIMEOUT);

  bool opened = false;
  // Atomic because both threads use it while running; 0 means not yet known. The plain bool above
  // is read only after the join.
  std::atomic<pid_t> tid{0};
  std::thread client([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    opened = pipe.Open(kName, 10000);
  });
  while (tid == 0) std::this_thread::yield();
  // Free a place only once the client waits on the busy pipe.
  EXPECT_TRUE(ThreadSleeps(tid));
  // This takes a filler connection, not the client's. The client's next try then finds a place in
  // the queue, which completes its connect without an accept.
  int first = ::accept(busy.listener, nullptr, nullptr);  // frees a place
  client.join();
  EXPECT_TRUE(opened);
  ::close(first);
}

TEST(PipeClient, ReadsAndWritesAreBounded) {
  int serverEnd = -1;
  int listener = BindPipeSocket(kName);
  PipeClient pipe;
  ASSERT_TRUE(pipe.Open(kName, 0));
  // Accepting after Open works on one thread because a Unix connect finishes as soon as it is
  // queued.
  serverEnd = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(serverEnd, 0);

  char buffer[16];
  EXPECT_EQ(pipe.Read(buffer, sizeof buffer, 50), -1);
  EXPECT_EQ(sys::GetLastError(), WSAETIMEDOUT);

  ASSERT_TRUE(qp::test::SendAll(serverEnd, "abc"));
  // Asked for 16 bytes, it returns the 3 that are there and does not wait for more.
  EXPECT_EQ(pipe.Read(buffer, sizeof buffer, 1000), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // Nothing is waiting now, yet a zero-length read returns 0 instead of timing out.
  EXPECT_EQ(pipe.Read(buffer, 0, 50), 0);

  EXPECT_EQ(pipe.Write("hello", 5, 1000), 5);
  EXPECT_EQ(qp::test::ReadUpTo(serverEnd, 5), "hello");

  // Nobody reads: the socket buffer fills and the write gives up.
  std::string block(1 << 16, 'x');
  long written;
  // Writes may be partial, so the loop goes on while bytes are accepted; the last result has to be
  // -1, not 0.
  while ((written = pipe.Write(block.data(), block.size(), 50)) > 0) {
  }
  EXPECT_EQ(written, -1);
  EXPECT_EQ(sys::GetLastError(), WSAETIMEDOUT);

  ::close(serverEnd);
  ::close(listener);
}

TEST(PipeClient, AClosedServiceEndBreaksThePipe) {
  int listener = BindPipeSocket(kName);
  PipeClient pipe;
  ASSERT_TRUE(pipe.Open(kName, 0));
  int serverEnd = ::accept(listener, nullptr, nullptr);
  ASSERT_TRUE(qp::test::SendAll(serverEnd, "x"));
  ::close(serverEnd);

  char buffer[4];
  EXPECT_EQ(pipe.Read(buffer, sizeof buffer, 1000), 1);  // what was sent still arrives
  // The end of the stream is reported as an error, not as a read of 0 bytes; writing to the closed
  // peer gives a different code.
  EXPECT_EQ(pipe.Read(buffer, sizeof buffer, 1000), -1);
  EXPECT_EQ(sys::GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_EQ(pipe.Write("y", 1, 1000), -1);
  EXPECT_EQ(sys::GetLastError(), ERROR_NO_DATA);

  pipe.Close();
  EXPECT_EQ(pipe.Read(buffer, sizeof buffer, 10), -1);
  EXPECT_EQ(sys::GetLastError(), ERROR_INVALID_HANDLE);
  ::close(listener);
}

TEST(PipeClient, RefusesAServiceOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the service as another user";
  // The constructor returns after the child has signalled that it listens, so an Open without any
  // wait cannot come too early.
  qp::test::ServiceOfNobody service(kName);
  ASSERT_TRUE(service.ok());
  PipeClient pipe;
  EXPECT_FALSE(pipe.Open(kName, 0));
  EXPECT_EQ(sys::GetLastError(), ERROR_ACCESS_DENIED);
  // This needs the child to have accepted a connection and seen it end without a byte. The client
  // is still in scope, so the failed Open must itself have hung up.
  EXPECT_TRUE(service.ReceivedNothing());
}

}  // namespace
}  // namespace qp::pipe
