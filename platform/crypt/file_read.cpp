/*
 * Loads a regular file into a string: open, check type, owner and size on the open descriptor,
 * then read up to the size seen. The checks use the descriptor, not the path, so they concern the
 * very file that is read. *out is assigned last, so a failure leaves the caller's string as it
 * was.
 */
#include "platform/crypt/file_read.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/lasterror.h"

namespace qp::crypt {
namespace {


class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Call it straight after the failing call, while errno still holds that error; Fd closes the file
// later, on return.
bool FailErrno() {
  sys::SetLastError(sys::ErrnoToWin32(errno));
  return false;
}

bool Refuse(DWORD code) {
  sys::SetLastError(code);
  return false;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* out, bool ownerOnly) {
  if (!out) return Refuse(ERROR_INVALID_PARAMETER);
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return FailErrno();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return FailErrno();
  if (!S_ISREG(st.st_mode)) return Refuse(ERROR_INVALID_DATA);
  // Mode 0640 & 077 leaves 040 and is refused; 0600 leaves 0 and passes.
  if (ownerOnly && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
    return Refuse(ERROR_ACCESS_DENIED);
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxReadFileSize) {
    return Refuse(ERROR_FILE_TOO_LARGE);
  }
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd.get(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Key files pass through here: what was read is wiped, not just dropped.
      const int saved = errno;
      OPENSSL_cleanse(data.data(), done);
      errno = saved;
      return FailErrno();
    }
    if (n == 0) break;  // the file shrank while we read it
    done += static_cast<size_t>(n);
  }
  // Cuts off the zero bytes left at the end when the file shrank.
  data.resize(done);
  *out = std::move(data);
  return true;
}

}  // namespace qp::crypt
