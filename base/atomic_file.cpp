#include "base/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace qp::base {

namespace {

std::atomic<long long> g_interruptAfter{-1};

std::string ResolvedTarget(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int WriteSynced(int fd, const char* bytes, size_t count) {
  const long long limit = g_interruptAfter.load();
  if (limit >= 0 && static_cast<unsigned long long>(limit) < count) {
    WriteAllBytes(fd, bytes, static_cast<size_t>(limit));
    return EIO;
  }
  const int err = WriteAllBytes(fd, bytes, count);
  return err ? err : (::fsync(fd) == 0 ? 0 : errno);
}

// A new temporary file beside the target; -1 (errno set) when none can be made.
int CreateTemporary(const std::string& target, std::string* name, mode_t mode) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    *name = target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Puts the temporary file in place; without replace an existing name is
// never touched, even one that appeared after the first check.
int MoveIntoPlace(const std::string& temporary, const std::string& target, bool replace) {
  if (replace) return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link fails on an existing name.
  if (::link(temporary.c_str(), target.c_str()) != 0) return errno;
  ::unlink(temporary.c_str());
  return 0;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Devices and pipes cannot be replaced by a file; they get the bytes directly.
int WriteInPlace(const std::string& path, const char* bytes, size_t count) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = WriteAllBytes(fd, bytes, count);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

// kKeepMode: the new file keeps the old one's permissions (or gets the
// default ones); anything else is the exact mode.
constexpr unsigned kKeepMode = ~0u;

int WriteThroughTemporary(const std::string& target, const char* bytes, size_t count, bool replace,
                          const struct stat* old, unsigned mode = kKeepMode) {
  std::string temporary;
  const int fd = CreateTemporary(target, &temporary, mode == kKeepMode ? 0666 : (mode & 0777));
  if (fd < 0) return errno;
  if (mode != kKeepMode) {
    ::fchmod(fd, mode & 07777);  // the umask may have left fewer bits; never more
  } else if (old) {
    ::fchmod(fd, old->st_mode & 07777);
  }
  int err = WriteSynced(fd, bytes, count);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) err = MoveIntoPlace(temporary, target, replace);
  if (err != 0) {
    ::unlink(temporary.c_str());
    return err;
  }
  SyncFolder(FolderOf(target));
  return 0;
}

}  // namespace

int WriteAllBytes(int fd, const char* bytes, size_t count) {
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

void SetAtomicWriteInterruptForTesting(long long bytes) { g_interruptAfter = bytes; }

int WriteFileAtomically(const std::string& path, const char* bytes, size_t count, bool replace) {
  return WriteFileAtomically(path, bytes, count, replace, kKeepMode);
}

int WriteFileAtomically(const std::string& path, const char* bytes, size_t count, bool replace,
                        unsigned mode) {
  struct stat info = {};
  if (!replace) {
    if (::lstat(path.c_str(), &info) == 0) return EEXIST;
    return WriteThroughTemporary(path, bytes, count, false, nullptr, mode);
  }
  const std::string target = ResolvedTarget(path);
  if (::stat(target.c_str(), &info) != 0) return WriteThroughTemporary(target, bytes, count, true, nullptr, mode);
  if (!S_ISREG(info.st_mode)) return WriteInPlace(target, bytes, count);
  // A file the caller may not write stays refused, as writing it in place was.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return WriteThroughTemporary(target, bytes, count, true, &info, mode);
}

}  // namespace qp::base
