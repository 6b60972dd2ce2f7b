// The client end of a pipe: a non-blocking Unix stream socket whose waits
// are all bounded.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/pipe/pipe.h"
#include "platform/sys/lasterror.h"

namespace qp::pipe {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kBusyStep{10};

void StoreErrno(int err) { sys::SetLastError(sys::ErrnoToWin32(err)); }

// Rounds down to whole milliseconds and never goes below 0, so 0.4 ms left counts as expired.
long RemainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left > 0 ? left : 0;
}

// One connect attempt; the socket, or -1 with errno.
int TryConnect(const sockaddr_un& address) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  // close may overwrite errno, and Open chooses between retry and failure by connect's value.
  int err = errno;
  ::close(fd);
  errno = err;
  return -1;
}

}  // namespace

bool PipeClient::Open(const char16_t* pipeName, DWORD busyWaitMs) {
  Close();
  std::string path = PipeSocketPath(pipeName);
  if (path.empty()) return false;
  if (!IsPrivateFolder(path.substr(0, path.rfind('/')))) return false;

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The extra byte is the terminator; PipeSocketPath has already refused paths that leave no room
  // for it.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  Clock::time_point deadline = Clock::now() + milliseconds(busyWaitMs);
  int fd;
  while ((fd = TryConnect(address)) < 0) {
    int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN) {  // the service's backlog is full: the pipe is busy
      if (busyWaitMs == 0 || RemainingMs(deadline) == 0) {
        sys::SetLastError(busyWaitMs == 0 ? ERROR_PIPE_BUSY : ERROR_SEM_TIMEOUT);
        return false;
      }
      // Sleeps no longer than the time left: with busyWaitMs 25 the waits are about 10, 10 and 5
      // ms, then one last attempt is made.
      std::this_thread::sleep_for(std::min(kBusyStep, milliseconds(RemainingMs(deadline))));
      continue;
    }
    // A socket file nobody listens on is a pipe that does not exist.
    if (err == ECONNREFUSED) err = ENOENT;
    StoreErrno(err);
    return false;
  }
  // PeerTrusted reads fd_, so it is set before the check. On refusal Close takes it back, and no
  // data has been sent by then.
  fd_ = fd;
  if (!PeerTrusted()) {
    Close();
    sys::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

void PipeClient::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool PipeClient::PeerTrusted() const {
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel supplies the peer's ids, not the service itself. A failed or short answer counts as
  // not trusted.
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
  return peer.uid == ::geteuid() || peer.uid == 0;
}

bool PipeClient::Wait(short events, Clock::time_point deadline) const {
  for (;;) {
    pollfd p{fd_, events, 0};
    // The remaining time is worked out anew on each pass, so interruptions by signals do not
    // restart the wait.
    int rc = ::poll(&p, 1, static_cast<int>(RemainingMs(deadline)));
    // A hang-up or socket error also gives an rc above 0; the caller's next recv or send then
    // reports it.
    if (rc > 0) return true;
    if (rc == 0) {
      sys::SetLastError(WSAETIMEDOUT);
      return false;
    }
    if (errno != EINTR) {
      StoreErrno(errno);
      return false;
    }
  }
}

long PipeClient::Read(void* buffer, size_t size, DWORD timeoutMs) {
  if (fd_ < 0) {
    sys::SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // recv would return 0 for an empty buffer, which below means that the service closed its end.
  if (size == 0) return 0;
  Clock::time_point deadline = Clock::now() + milliseconds(timeoutMs);
  for (;;) {
    // Tried before any waiting, so data that is already there is returned even with timeoutMs 0.
    ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n > 0) return static_cast<long>(n);
    if (n == 0 || errno == ECONNRESET) {
      sys::SetLastError(ERROR_BROKEN_PIPE);
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      StoreErrno(errno);
      return -1;
    }
    if (!Wait(POLLIN, deadline)) return -1;
  }
}

long PipeClient::Write(const void* data, size_t size, DWORD timeoutMs) {
  if (fd_ < 0) {
    sys::SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  if (size == 0) return 0;
  Clock::time_point deadline = Clock::now() + milliseconds(timeoutMs);
  for (;;) {
    // MSG_NOSIGNAL turns the SIGPIPE of a closed peer into a plain EPIPE. A count below size is a
    // normal result; the caller sends the rest.
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      sys::SetLastError(ERROR_NO_DATA);
      return -1;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      StoreErrno(errno);
      return -1;
    }
    if (!Wait(POLLOUT, deadline)) return -1;
  }
}

}  // namespace qp::pipe
