/*
 * Starts a server program as a child process and polls its ports until they accept connections.
 * The starter returns the child's pid, which the waiting function then watches along with the
 * ports, so that a server that dies early is noticed at once and not only when the time runs out.
 * The wait ends with the ports open, the child reaped, or the child still running and left for the
 * caller to stop.
 */
#include "tests/support/child_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qp::test {

pid_t StartChildServer(const std::vector<std::string>& argv, const std::string& outputFile) {
  // execv wants writable char pointers, so args points into this copy, which must stay unchanged
  // until then.
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent ended before prctl took effect, no signal would come; the changed parent pid
  // reveals that.
  if (::getppid() != parent) _exit(127);
  int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
  }
  ::execv(args[0], args.data());
  _exit(127);
}

bool WaitUntilListening(pid_t* pid, const std::vector<int>& ports, int millis) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  while (std::chrono::steady_clock::now() < end) {
    // waitpid reaps the child here, so the pid is set to -1 and must not be waited for or
    // signalled again.
    if (::waitpid(*pid, nullptr, WNOHANG) == *pid) {
      *pid = -1;
      return false;
    }
    if (std::all_of(ports.begin(), ports.end(), Accepts)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace qp::test
