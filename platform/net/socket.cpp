/*
 * Wraps one descriptor and its system calls, turning errno into last-error numbers through
 * StoreErrno. A connection goes through Open, StartConnect and, if that is pending, PollWritable
 * followed by ConnectError; then Send, Receive and Peek move bytes. The data calls retry when a
 * signal interrupts them but never wait for readiness, which is left to the polls.
 */
#include "platform/net/socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/sys/lasterror.h"

namespace qp::net {
namespace {

void StoreErrno() { sys::SetLastError(sys::ErrnoToWin32(errno)); }

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int Socket::Release() {
  int fd = fd_;
  // Leaves the object empty, so its destructor does not close a descriptor that now belongs to the
  // caller.
  fd_ = -1;
  return fd;
}

void Socket::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool Socket::Open(const Address& address) {
  Close();
  int fd = ::socket(address.family, address.type | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
  if (fd < 0) {
    StoreErrno();
    return false;
  }
  fd_ = fd;
  return true;
}

ConnectStart Socket::StartConnect(const Address& address) {
  int rc;
  do {
    rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return ConnectStart::kConnected;
  // Linux reports a pending non-blocking connect as EINPROGRESS.
  if (errno == EINPROGRESS || errno == EAGAIN) return ConnectStart::kPending;
  StoreErrno();
  return ConnectStart::kFailed;
}

DWORD Socket::ConnectError() const {
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so a second call could return 0 for a failed connect. If the
  // query itself fails, its errno stands in as the result.
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  return sys::ErrnoToWin32(err);
}

PollResult Socket::Poll(short events, long micros) const {
  // poll (not select) so that descriptors above FD_SETSIZE work; ppoll for
  // a time-out finer than a millisecond.
  pollfd p{fd_, events, 0};
  // Splits microseconds into seconds and nanoseconds: 2500000 gives 2 s and 500000000 ns.
  timespec step{micros / 1000000, (micros % 1000000) * 1000};
  int rc = ::ppoll(&p, 1, &step, nullptr);
  if (rc < 0) {
    // A signal ends the wait early, so kNotReady does not prove that the full time has passed.
    if (errno == EINTR) return PollResult::kNotReady;
    StoreErrno();
    return PollResult::kFailed;
  }
  if (rc == 0) return PollResult::kNotReady;
  if (p.revents & POLLNVAL) {
    sys::SetLastError(sys::ErrnoToWin32(EBADF));
    return PollResult::kFailed;
  }
  // An error or hang-up is "ready" too: the next call reports it.
  return PollResult::kReady;
}

PollResult Socket::PollReadable(long micros) const { return Poll(POLLIN, micros); }

PollResult Socket::PollWritable(long micros) const { return Poll(POLLOUT, micros); }

long Socket::Send(const char* data, size_t length) const {
  ssize_t n;
  do {
    // The count may be less than length; the caller sends the remainder.
    n = ::send(fd_, data, length, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) StoreErrno();
  return static_cast<long>(n);
}

long Socket::Receive(char* buffer, size_t size) const {
  ssize_t n;
  do {
    n = ::recv(fd_, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) StoreErrno();
  return static_cast<long>(n);
}

long Socket::Peek(char* buffer, size_t size) const {
  ssize_t n;
  do {
    // The bytes stay queued, and the next Receive returns them again.
    n = ::recv(fd_, buffer, size, MSG_PEEK);
  } while (n < 0 && errno == EINTR);
  if (n < 0) StoreErrno();
  return static_cast<long>(n);
}

bool Socket::ShutdownSend() const {
  if (::shutdown(fd_, SHUT_WR) == 0) return true;
  StoreErrno();
  return false;
}

}  // namespace qp::net
