#include "platform/shell/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qp::shell {

namespace {

int OpenPidDescriptor(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Between fork and exec only async-signal-safe calls: the host may run other
// threads, whose locks the copy inherits held.
void ResetSignals() {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &fallback, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void WriteInt(int fd, int value) {
  while (write(fd, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

// In the program's process: every descriptor from 3 on closes at exec (the
// report pipe too, which tells the starter that exec succeeded); a failed
// exec reports its errno.
[[noreturn]] void RunProgram(char* const* args, bool onPath, int report) {
  ResetSignals();
  syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  if (onPath) {
    execvp(args[0], args);
  } else {
    execv(args[0], args);
  }
  WriteInt(report, errno);
  _exit(127);
}

// In the intermediate process: start the program, report its pid (or the
// fork's failure as a negative errno) and end. The program reports on a
// pipe of its own: on one pipe its errno could arrive before the pid.
[[noreturn]] void RunIntermediate(char* const* args, bool onPath, int pidReport, int execReport) {
  const pid_t program = fork();
  if (program == 0) RunProgram(args, onPath, execReport);
  WriteInt(pidReport, program > 0 ? program : -errno);
  _exit(0);
}

bool ReadInt(int fd, int* value) {
  ssize_t got;
  while ((got = read(fd, value, sizeof *value)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof *value);
}

// The program's pid, or the negative errno of the failed start.
int SpawnDetached(char* const* args, bool onPath) {
  int pidReport[2];
  int execReport[2];
  if (pipe2(pidReport, O_CLOEXEC) != 0) return -errno;
  if (pipe2(execReport, O_CLOEXEC) != 0) {
    const int error = errno;
    close(pidReport[0]);
    close(pidReport[1]);
    return -error;
  }
  const pid_t middle = fork();
  if (middle == 0) RunIntermediate(args, onPath, pidReport[1], execReport[1]);
  const int forkError = errno;
  close(pidReport[1]);
  close(execReport[1]);
  int pid = middle < 0 ? -forkError : -ECHILD;
  if (middle > 0) {
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    int execError = 0;
    if (!ReadInt(pidReport[0], &pid)) pid = -ECHILD;
    // Ends at the program's exec (the pipe closes) or with its errno.
    if (pid > 0 && ReadInt(execReport[0], &execError)) pid = -execError;
  }
  close(pidReport[0]);
  close(execReport[0]);
  return pid;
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

void Process::Release() {
  if (pidfd_ >= 0) close(pidfd_);
  pid_ = -1;
  pidfd_ = -1;
}

Process::WaitResult Process::Wait(int ms) {
  if (!held()) return WaitResult::kFailed;
  pollfd ready = {pidfd_, POLLIN, 0};
  int count;
  while ((count = poll(&ready, 1, ms)) < 0 && errno == EINTR) {
  }
  if (count < 0) return WaitResult::kFailed;
  if (count == 0) return WaitResult::kRunning;
  Release();
  return WaitResult::kEnded;
}

bool Process::Terminate() {
  if (!held()) return false;
  syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
  Release();
  return true;
}

int StartProgram(const std::vector<std::string>& argv, Process* out) {
  if (argv.empty() || argv[0].empty()) return ENOENT;
  // Everything the processes in between use is made before the fork.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int pid = SpawnDetached(args.data(), argv[0].find('/') == std::string::npos);
  if (pid < 0) return -pid;
  *out = Process();
  const int pidfd = OpenPidDescriptor(pid);
  // A program that ended and was reaped already leaves nothing to watch.
  if (pidfd >= 0) {
    out->pid_ = pid;
    out->pidfd_ = pidfd;
  }
  return 0;
}

}  // namespace qp::shell
