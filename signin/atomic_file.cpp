#include "signin/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "signin/file_bytes.h"

namespace qp::signin {

namespace {

std::atomic<long long> g_interruptAfter{-1};

// A symbolic link keeps pointing where it did: its target is replaced.
std::string TargetOf(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new temporary file beside the target; -1 when none can be made.
int CreateTemporary(const std::string& path, std::string* name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    *name = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The new file keeps the old one's permissions, as rewriting it in place did.
void KeepMode(int fd, const std::string& target) {
  struct stat old = {};
  if (::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
}

bool WriteSynced(int fd, const std::string& bytes) {
  const long long limit = g_interruptAfter.load();
  if (limit >= 0 && static_cast<unsigned long long>(limit) < bytes.size()) {
    WriteAllBytes(fd, bytes.data(), static_cast<size_t>(limit));
    return false;
  }
  return WriteAllBytes(fd, bytes.data(), bytes.size()) == 0 && ::fsync(fd) == 0;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void SetReplaceInterruptForTesting(long long bytes) { g_interruptAfter = bytes; }

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  const std::string target = TargetOf(path);
  std::string temporary;
  const int fd = CreateTemporary(target, &temporary);
  if (fd < 0) return false;
  KeepMode(fd, target);
  const bool written = WriteSynced(fd, bytes);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolder(FolderOf(target));
  return true;
}

}  // namespace qp::signin
