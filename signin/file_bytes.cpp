/*
 * Reads and writes whole files through POSIX descriptors, each held by a guard that closes it on
 * return, and turns errno values into Windows error numbers. A read gathers chunks until end of
 * file; a write truncates first and then passes all the bytes on in one call.
 */
#include "signin/file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "platform/sys/lasterror.h"

namespace qp::signin {

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int ReadAll(int fd, std::string* out) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal may interrupt the read before any data has arrived; that calls for a retry, not an
    // error.
    if (n < 0 && errno == EINTR) continue;
    // Handed back as a value, so the close that follows cannot change it.
    if (n < 0) return errno;
    if (n == 0) return 0;
    out->append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

// A failed open leaves out empty; a read error midway leaves the bytes gathered so far.
DWORD ReadFileBytes(const std::string& path, bool createMissing, std::string* out) {
  out->clear();
  const int flags = O_RDONLY | O_CLOEXEC | (createMissing ? O_CREAT : 0);
  FileDescriptor file(::open(path.c_str(), flags, 0666));
  if (file.get() < 0) return qp::sys::ErrnoToWin32(errno);
  return qp::sys::ErrnoToWin32(ReadAll(file.get(), out));
}

DWORD WriteFileBytes(const std::string& path, const std::string& bytes) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return qp::sys::ErrnoToWin32(errno);
  return qp::sys::ErrnoToWin32(qp::base::WriteAllBytes(file.get(), bytes.data(), bytes.size()));
}

}  // namespace qp::signin
