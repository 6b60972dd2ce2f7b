// Named pipes "\\.\pipe\NAME" as Unix stream sockets: the pipe NAME is the
// socket NAME in the platform home's run/ folder. Client side only. Every
// failure leaves its number in the thread's last-error value
// (platform/sys/lasterror.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/core/win_errors.h"

namespace qp::pipe {

// Error numbers this layer stores besides the mapped errno values.
using ::ERROR_ACCESS_DENIED;
using ::ERROR_INVALID_HANDLE;
using ::ERROR_BROKEN_PIPE;
using ::ERROR_SEM_TIMEOUT;
using ::ERROR_INVALID_NAME;
using ::ERROR_FILENAME_EXCED_RANGE;
using ::ERROR_PIPE_BUSY;
using ::ERROR_NO_DATA;
using ::WSAETIMEDOUT;

// The socket path for a pipe name, in a run/ folder made on first use.
// Empty with 123 when the name is not "\\.\pipe\" (any case) followed by
// a file name of at most 256 characters, with 206 when the path does not
// fit a socket address.
std::string PipeSocketPath(const char16_t* pipeName);

// True when the folder is a directory (not a link) that the effective user
// owns and that nobody else may create in; false with 5 (or the errno of a
// failed lstat).
bool IsPrivateFolder(const std::string& folder);

// One client connection to a pipe; closed on destruction. Reads and writes
// wait at most the time given to them.
class PipeClient {
 public:
  PipeClient() = default;
  ~PipeClient() { Close(); }
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  // Connects (closing an open connection first). While the service's
  // queue of pending connections is full the connect is tried again in
  // short steps for up to busyWaitMs, then fails with 121 (with 231 when
  // busyWaitMs is 0). Fails with 2 when no service listens on the name,
  // and with 5 when the run/ folder is not private or the service runs as
  // neither this user nor root: credentials go only to a peer we trust.
  bool Open(const char16_t* pipeName, DWORD busyWaitMs);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // At least one and at most size bytes (0 for size 0): the count, or -1
  // with 109 when the service closed its end, 10060 after timeoutMs
  // without data.
  long Read(void* buffer, size_t size, DWORD timeoutMs);
  // At least one byte of the data (0 for size 0): the count, or -1 with
  // 232 when the service closed its end, 10060 when nothing could be
  // written for timeoutMs.
  long Write(const void* data, size_t size, DWORD timeoutMs);

 private:
  using Clock = std::chrono::steady_clock;

  // Waits for the descriptor; false with 10060 (or the poll's error).
  bool Wait(short events, Clock::time_point deadline) const;
  bool PeerTrusted() const;

  int fd_ = -1;
};

}  // namespace qp::pipe
