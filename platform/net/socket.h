// Non-blocking TCP sockets with Winsock error numbers. Every failure leaves
// its number in the thread's last-error value (platform/sys/lasterror.h):
// errno mapped to the Winsock number (ECONNREFUSED -> 10061 ...), resolver
// failures as 11001-11004.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/net/resolve.h"
#include "platform/net/winsock_errors.h"

namespace qp::net {

// What a poll saw on one socket.
enum class PollResult { kReady, kNotReady, kFailed };

enum class ConnectStart { kConnected, kPending, kFailed };

// An owned socket descriptor, non-blocking for its whole life; closed on
// destruction.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : fd_(other.Release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int Release();
  void Close();

  // A new non-blocking socket of the address's family, type and protocol.
  bool Open(const Address& address);
  // Starts a connect; kPending means the result comes with PollWritable and
  // then ConnectError.
  ConnectStart StartConnect(const Address& address);
  // After the socket polled writable (or with an error): 0 when the connect
  // succeeded, else its Winsock number. A failed non-blocking connect also
  // shows as writable, so this is the only proof of a connection.
  DWORD ConnectError() const;

  // One poll with the given time-out in microseconds (0 for none).
  PollResult PollReadable(long micros) const;
  PollResult PollWritable(long micros) const;

  // One call each; the byte count, or -1 with the error set (10035 when the
  // call would block). Receive and Peek return 0 when the peer has closed.
  // Send never raises SIGPIPE.
  long Send(const char* data, size_t length) const;
  long Receive(char* buffer, size_t size) const;
  long Peek(char* buffer, size_t size) const;

  // Shuts down the sending side; false with the error set.
  bool ShutdownSend() const;

 private:
  PollResult Poll(short events, long micros) const;
  int fd_ = -1;
};

}  // namespace qp::net
