/*
 * Finds the other end of a loopback connection inside the same process and waits until that end
 * has read everything. The search compares the address fd is connected to with the local address
 * of each open descriptor. The descriptor it returns is the one to pass to the wait, which polls
 * the bytes still queued for reading there.
 */
#include "tests/support/loopback_peer.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qp::test {
namespace {

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == AF_INET && b.sin_family == AF_INET && a.sin_port == b.sin_port &&
         a.sin_addr.s_addr == b.sin_addr.s_addr;
}

bool LocalAddress(int fd, sockaddr_in* address) {
  socklen_t length = sizeof *address;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(address), &length) == 0;
}

}  // namespace

int LoopbackPeerSocket(int fd) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return -1;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(fds)) {
    int candidate = std::atoi(entry->d_name);
    sockaddr_in local{};
    // Standard streams are passed over, and so are . and .., for which atoi gives 0. Descriptors
    // that are not sockets fail in LocalAddress.
    if (candidate != fd && candidate > 2 && LocalAddress(candidate, &local) && SameAddress(local, peer)) {
      found = candidate;
      break;
    }
  }
  ::closedir(fds);
  return found;
}

bool WaitUntilAllRead(int fd, int millis) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  for (;;) {
    int unread = 0;
    // FIONREAD gives the bytes received but not yet read; a bad descriptor such as -1 fails here
    // and returns false.
    if (::ioctl(fd, FIONREAD, &unread) != 0) return false;
    if (unread == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

}  // namespace qp::test
