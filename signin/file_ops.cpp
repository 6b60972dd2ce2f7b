#include "signin/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/sys/lasterror.h"

namespace qp::signin {

namespace {

constexpr DWORD kAlreadyExists = 183;
constexpr DWORD kNotAFolder = 267;
constexpr size_t kLongestTreePath = 1024;

DWORD LastErrno() { return qp::sys::ErrnoToWin32(errno); }

// "dir/" would make the system follow a link named dir: the slashes go.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool EmptyTreeAt(int folder, size_t pathLength);

// One entry of an open folder: a folder (not a link to one) is emptied and
// removed, anything else unlinked.
bool RemoveEntryAt(int folder, const char* name, size_t pathLength) {
  struct stat info = {};
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(info.st_mode)) return ::unlinkat(folder, name, 0) == 0;
  const int child = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child < 0) return false;
  EmptyTreeAt(child, pathLength + 1 + std::strlen(name));
  return ::unlinkat(folder, name, AT_REMOVEDIR) == 0;
}

// Works on descriptors, so a name swapped for a link meanwhile is not
// followed out of the tree. Takes ownership of folder.
bool EmptyTreeAt(int folder, size_t pathLength) {
  std::unique_ptr<DIR, DirClose> dir(::fdopendir(folder));
  if (!dir) {
    ::close(folder);
    return false;
  }
  if (pathLength > kLongestTreePath) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!RemoveEntryAt(::dirfd(dir.get()), entry->d_name, pathLength)) return false;
  }
  return true;
}

}  // namespace

DWORD MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  return errno == EEXIST ? kAlreadyExists : LastErrno();
}

DWORD RemoveFileAt(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return 0;
  return LastErrno();
}

DWORD RenamePath(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) return kAlreadyExists;
  if (errno != EINVAL && errno != ENOSYS) return LastErrno();
  // A file system without the no-replace rename: look first.
  struct stat info = {};
  if (::lstat(to.c_str(), &info) == 0) return kAlreadyExists;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : LastErrno();
}

DWORD RemoveEmptyFolder(const std::string& name) {
  const std::string path = WithoutTrailingSlash(name);
  struct stat info = {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : LastErrno();
  if (!S_ISDIR(info.st_mode)) return kNotAFolder;
  if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return 0;
  return LastErrno();
}

void EmptyFolderTree(const std::string& name) {
  const std::string path = WithoutTrailingSlash(name);
  if (path.empty() || path.size() > kLongestTreePath) return;
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder >= 0) EmptyTreeAt(folder, path.size());
}

}  // namespace qp::signin
