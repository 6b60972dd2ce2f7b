/*
 * Keeps one registry hive in memory and in step with its file. Refresh compares the file's stamp
 * with that of the last read and calls Load when they differ. Update takes the lock file,
 * refreshes again, lets the caller's change edit root_ in place and hands the result to Write,
 * which replaces the file through a temporary one. loaded_ ties these together: while it is false
 * the tree is not to be relied on, and the next Refresh reads the file.
 */
#include "platform/registry/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/registry/hive_format.h"
#include "platform/registry/platform_home.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_generation.h"

namespace qp::registry {
namespace {

LONG ErrorFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_OUTOFMEMORY;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over; the destructor then finds -1 and does not close it a second time.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, std::string* text) {
  char buffer[65536];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
  }
}

FileStamp StampOf(const struct stat& info) {
  return {true,
          info.st_dev,
          info.st_ino,
          info.st_size,
          info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
          info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
}

int LockExclusive(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

LONG HiveFile::Refresh() {
  // Readers never create the folder; the first write does.
  std::string dir = platform::PlatformHomePath() + "/registry";
  if (dir != dir_) {
    dir_ = std::move(dir);
    loaded_ = false;
  }
  // A missing file leaves the default stamp, which is also what Load stores in that case, so an
  // absent hive is not loaded again on each call.
  FileStamp now;
  struct stat info {};
  if (stat(HivePath().c_str(), &info) == 0) {
    now = StampOf(info);
  } else if (errno != ENOENT) {
    return ErrorFromErrno(errno);
  }
  if (loaded_ && now == stamp_) return ERROR_SUCCESS;
  return Load();
}

LONG HiveFile::Load() {
  // Cleared first, so that each early error return leaves the tree marked for reading again.
  loaded_ = false;
  Fd file(open(HivePath().c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno != ENOENT) return ErrorFromErrno(errno);
    root_ = RegNode();
    stamp_ = FileStamp();
    loaded_ = true;
    return ERROR_SUCCESS;
  }
  // The stamp of what is actually read, not of what stat saw a moment ago.
  struct stat info {};
  std::string text;
  if (fstat(file.get(), &info) != 0 || !ReadAll(file.get(), &text)) return ErrorFromErrno(errno);
  if (!ParseHive(text, &root_)) {
    // ParseHive may have filled part of the tree before it failed.
    root_ = RegNode();
    return ERROR_BADDB;
  }
  stamp_ = StampOf(info);
  loaded_ = true;
  return ERROR_SUCCESS;
}

LONG HiveFile::Update(const Change& change) {
  LONG rc = Refresh();  // also settles dir_
  if (rc != ERROR_SUCCESS) return rc;
  platform::PlatformDir("registry");
  // The lock is on a file of its own because Write replaces the hive's inode, and a lock on the
  // old inode would not hold off a process that opens the new one. Closing the descriptor at
  // return releases it.
  Fd lock(open((dir_ + "/" + name_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0 || LockExclusive(lock.get()) != 0) return ErrorFromErrno(errno);
  rc = Refresh();  // another process may have written before we got the lock
  if (rc != ERROR_SUCCESS) return rc;
  bool changed = false;
  rc = change(root_, &changed);
  if (rc == ERROR_SUCCESS && changed) rc = Write();
  // A failed change may have been half applied: next use reads the file again.
  if (rc != ERROR_SUCCESS) loaded_ = false;
  return rc;
}

LONG HiveFile::Write() {
  const std::string path = HivePath();
  const std::string temp = path + ".tmp";
  const std::string text = FormatHive(root_);
  // One fixed temporary name is enough, since only the holder of the lock gets here.
  Fd file(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (file.get() < 0) return ErrorFromErrno(errno);
  struct stat info {};
  // The data is flushed before the rename; otherwise a crash could leave the hive's name on
  // incomplete content.
  if (!WriteAll(file.get(), text) || fsync(file.get()) != 0 || fstat(file.get(), &info) != 0) {
    LONG rc = ErrorFromErrno(errno);
    unlink(temp.c_str());
    return rc;
  }
  close(file.release());
  if (rename(temp.c_str(), path.c_str()) != 0) {
    LONG rc = ErrorFromErrno(errno);
    unlink(temp.c_str());
    return rc;
  }
  AdvanceGeneration(dir_);
  Fd dir(open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());  // makes the rename itself durable
  // The rename changed the inode's ctime; take the stamp from the new name.
  if (stat(path.c_str(), &info) != 0) return ErrorFromErrno(errno);
  stamp_ = StampOf(info);
  return ERROR_SUCCESS;
}

}  // namespace qp::registry
