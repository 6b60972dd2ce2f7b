#include "platform/registry/registry_generation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/registry/platform_home.h"

namespace qp::registry {
namespace {

constexpr char kFileName[] = "/generation";
// One page, so a reader's mapping never reaches past the end; the counter
// is its first eight bytes.
constexpr off_t kFileSize = 4096;
// How often a reader checks that the file it maps is still the one in the
// folder (one stat): a file deleted or replaced by hand is a new counter.
constexpr int64_t kRecheckNs = 1000000000;

// One mapping of one generation file. Never unmapped or freed: another
// thread may be reading through it without a lock.
struct Mapping {
  uint64_t id;
  uint64_t* counter;
  dev_t device;
  ino_t inode;
};

// The generation file of one platform home, by the QP_PLATFORM_HOME it was
// found for ("" when unset).
struct Signal {
  std::string configured;
  std::string path;
  std::atomic<const Mapping*> mapping{nullptr};
  std::atomic<int64_t> checkedAt{0};
};

// Never destroyed: activation may run in exit handlers.
struct Signals {
  std::mutex lock;
  std::vector<std::unique_ptr<Signal>> all;
  std::atomic<Signal*> current{nullptr};
  uint64_t lastId = 0;
};

Signals& State() {
  static Signals* state = new Signals;
  return *state;
}

std::atomic<uint64_t> g_localWrites{0};

int64_t CoarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);  // served without entering the kernel
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The signal of the home QP_PLATFORM_HOME names now: the one of the last
// call unless the variable changed.
Signal* SignalFor(const char* configured) {
  Signals& state = State();
  Signal* last = state.current.load(std::memory_order_acquire);
  if (last && last->configured == configured) return last;
  std::lock_guard<std::mutex> hold(state.lock);
  for (const auto& signal : state.all) {
    if (signal->configured != configured) continue;
    state.current.store(signal.get(), std::memory_order_release);
    return signal.get();
  }
  auto signal = std::make_unique<Signal>();
  signal->configured = configured;
  signal->path = platform::PlatformHomePath() + "/registry" + kFileName;
  state.all.push_back(std::move(signal));
  state.current.store(state.all.back().get(), std::memory_order_release);
  return state.all.back().get();
}

bool PadTo(int fd, off_t from) {
  static const char kZeros[kFileSize] = {};
  for (off_t at = from; at < kFileSize;) {
    const ssize_t n = pwrite(fd, kZeros, static_cast<size_t>(kFileSize - at), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
  }
  return true;
}

// Gives the file its whole page with real blocks (a write to a hole of a
// full disk through a mapping would kill the process instead of failing).
// Under the file's lock, so a late padder never zeroes a counter another
// process has already moved on.
bool Filled(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  if (info.st_size >= kFileSize) return true;
  int rc;
  do {
    rc = flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  const bool filled = fstat(fd, &info) == 0 && PadTo(fd, info.st_size);
  flock(fd, LOCK_UN);
  return filled;
}

// Maps the file's counter for reading; null while there is no file. A file
// shorter than its page (an older writer appended a byte per change) is
// given its page first; it is never created here. The caller holds the
// state's lock.
const Mapping* Map(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) == 0 && info.st_size < kFileSize) {
    close(fd);
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || !Filled(fd) || fstat(fd, &info) != 0) info.st_size = 0;
  }
  void* page = MAP_FAILED;
  if (fd >= 0 && info.st_size >= kFileSize)
    page = mmap(nullptr, static_cast<size_t>(kFileSize), PROT_READ, MAP_SHARED, fd, 0);
  if (fd >= 0) close(fd);
  if (page == MAP_FAILED) return nullptr;
  return new Mapping{++State().lastId, static_cast<uint64_t*>(page), info.st_dev, info.st_ino};
}

bool Same(const Mapping& mapping, const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && info.st_dev == mapping.device && info.st_ino == mapping.inode;
}

const Mapping* Recheck(Signal& signal, int64_t now) {
  std::lock_guard<std::mutex> hold(State().lock);
  const Mapping* mapping = signal.mapping.load(std::memory_order_relaxed);
  if (!mapping || !Same(*mapping, signal.path)) {
    mapping = Map(signal.path);
    signal.mapping.store(mapping, std::memory_order_release);
  }
  signal.checkedAt.store(now, std::memory_order_relaxed);
  return mapping;
}

// The signal's mapping, looked at again when the last look is old (or
// found nothing).
const Mapping* Current(Signal& signal) {
  const Mapping* mapping = signal.mapping.load(std::memory_order_acquire);
  const int64_t now = CoarseNow();
  if (mapping && now - signal.checkedAt.load(std::memory_order_relaxed) < kRecheckNs) return mapping;
  return Recheck(signal, now);
}

}  // namespace

Generation CurrentGeneration() {
  Generation generation;
  generation.local = g_localWrites.load(std::memory_order_acquire);
  const char* configured = platform::ConfiguredPlatformHome();
  const Mapping* mapping = Current(*SignalFor(configured ? configured : ""));
  if (!mapping) return generation;
  generation.file = mapping->id;
  generation.count = std::atomic_ref<uint64_t>(*mapping->counter).load(std::memory_order_acquire);
  return generation;
}

void AdvanceGeneration(const std::string& registryDir) {
  // This process sees its own writes even through a file replaced by hand.
  g_localWrites.fetch_add(1, std::memory_order_acq_rel);
  // Never shortened, so no reader's page ever lies past the end.
  const int fd = open((registryDir + kFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  void* page = Filled(fd) ? mmap(nullptr, static_cast<size_t>(kFileSize), PROT_READ | PROT_WRITE,
                                 MAP_SHARED, fd, 0)
                          : MAP_FAILED;
  close(fd);
  if (page == MAP_FAILED) return;
  std::atomic_ref<uint64_t>(*static_cast<uint64_t*>(page)).fetch_add(1, std::memory_order_acq_rel);
  munmap(page, static_cast<size_t>(kFileSize));
}

}  // namespace qp::registry
