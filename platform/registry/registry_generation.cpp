#include "platform/registry/registry_generation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/registry/platform_home.h"

namespace qp::registry {
namespace {

constexpr char kFileName[] = "/generation";

}  // namespace

Generation CurrentGeneration() {
  Generation generation;
  generation.home = platform::PlatformHomePath();
  struct stat info {};
  if (stat((generation.home + "/registry" + kFileName).c_str(), &info) != 0) return generation;
  generation.exists = true;
  generation.device = info.st_dev;
  generation.inode = info.st_ino;
  generation.size = info.st_size;
  return generation;
}

void AdvanceGeneration(const std::string& registryDir) {
  // An append of one byte is atomic, so writers of two processes never
  // land on the same size; the file is never shortened, so a size once
  // seen never comes back.
  const int fd = open((registryDir + kFileName).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t n;
  do {
    n = write(fd, "\n", 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
}

}  // namespace qp::registry
