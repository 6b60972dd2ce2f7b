#include "message/attachment_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/lasterror.h"

namespace qp::message {

namespace {

// 0 when every byte went out, else the errno of the failure.
int WriteAll(int fd, const BYTE* bytes, DWORD count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

DWORD WriteAttachmentFile(const std::string& path, const BYTE* bytes, DWORD count, bool overwrite) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return qp::sys::ErrnoToWin32(errno);
  int err = bytes && count ? WriteAll(fd, bytes, count) : 0;
  struct stat info = {};
  // Only a file of ours goes again, never a device the host named.
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0) return 0;
  if (regular) ::unlink(path.c_str());
  return qp::sys::ErrnoToWin32(err);
}

}  // namespace qp::message
