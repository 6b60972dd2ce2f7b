#include "platform/shell/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace qp::shell {

namespace {

int OpenPidDescriptor(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// A program nobody watches any longer is still our child: a thread of its
// own waits for its end, so it never lingers as a zombie.
void ReapInBackground(int pid) {
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The child starts with default signal handling and no blocked signals,
// whatever the host's threads had set.
bool PrepareAttributes(posix_spawnattr_t* attr) {
  if (posix_spawnattr_init(attr) != 0) return false;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(attr, &none);
  posix_spawnattr_setsigdefault(attr, &all);
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  return true;
}

int Spawn(const std::vector<std::string>& argv, int* pid) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!PrepareAttributes(&attr)) {
    posix_spawn_file_actions_destroy(&actions);
    return ENOMEM;
  }
  const bool onPath = argv[0].find('/') == std::string::npos;
  const int error = onPath ? posix_spawnp(pid, args[0], &actions, &attr, args.data(), environ)
                           : posix_spawn(pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

}  // namespace

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
  }
  return *this;
}

void Process::Forget() {
  if (pidfd_ >= 0) close(pidfd_);
  pid_ = -1;
  pidfd_ = -1;
}

void Process::Release() {
  if (!held()) return;
  ReapInBackground(pid_);
  Forget();
}

Process::WaitResult Process::Wait(int ms) {
  if (!held() || pidfd_ < 0) return WaitResult::kFailed;
  pollfd ready = {pidfd_, POLLIN, 0};
  int count;
  while ((count = poll(&ready, 1, ms)) < 0 && errno == EINTR) {
  }
  if (count < 0) return WaitResult::kFailed;
  if (count == 0) return WaitResult::kRunning;
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  Forget();
  return WaitResult::kEnded;
}

bool Process::Terminate() {
  if (!held()) return false;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  Forget();
  return true;
}

int StartProgram(const std::vector<std::string>& argv, Process* out) {
  if (argv.empty() || argv[0].empty()) return ENOENT;
  int pid = -1;
  if (const int error = Spawn(argv, &pid)) return error;
  *out = Process();
  out->pid_ = pid;
  out->pidfd_ = OpenPidDescriptor(pid);
  return 0;
}

}  // namespace qp::shell
