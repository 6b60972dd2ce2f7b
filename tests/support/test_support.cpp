/*
 * Common tools for tests: a directory that lives as long as its object, child processes, free
 * ports, whole files, and text between UTF-8 and UTF-16. They share no state and need no order
 * among them. RunProgram sees a child through from start to exit, while StopChild ends one that is
 * still running and whose pid the caller holds.
 */
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qp::test {

TempDir::TempDir(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp writes the chosen name over the X's, so the template must be a writable string of its
  // own.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure there instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Returns the program's exit status, 127 when it could not be started, and -1 when a pipe or the
// fork failed or a signal ended it. Its error output is not captured.
int RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string* out) {
  int in[2], outp[2];
  if (pipe(in) != 0) return -1;
  if (pipe(outp) != 0) {
    close(in[0]);
    close(in[1]);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(outp[1], 1);
    // The child must drop its copy of the input's write end too, or it would never see the end of
    // its own input.
    close(in[0]);
    close(in[1]);
    close(outp[0]);
    close(outp[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Not exit, which would run the parent's exit handlers and static destructors in the forked
    // copy.
    _exit(127);
  }
  // The parent gives up the child's ends. While it held the output's write end, the read loop
  // below would never come to an end.
  close(in[0]);
  close(outp[1]);
  // Input is small in tests; write it all, then read the output.
  size_t off = 0;
  while (off < input.size()) {
    ssize_t n = write(in[1], input.data() + off, input.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  // Tells a program that reads to the end of its input that no more comes.
  close(in[1]);
  std::string result;
  char buf[4096];
  ssize_t n;
  while ((n = read(outp[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(n));
  close(outp[0]);
  int status = 0;
  // Waited for only after the output is drained, since a child blocked on a full pipe could not
  // exit.
  waitpid(pid, &status, 0);
  if (out) *out = result;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void StopChild(int* pid) {
  if (*pid <= 0) return;
  ::kill(*pid, SIGTERM);
  // 250 rounds of 20 ms give the child 5 s to end on SIGTERM before SIGKILL. Either way it is
  // reaped and *pid becomes -1, so a second call does nothing.
  for (int i = 0; i < 250; ++i) {
    if (::waitpid(*pid, nullptr, WNOHANG) == *pid) {
      *pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(*pid, SIGKILL);
  ::waitpid(*pid, nullptr, 0);
  *pid = -1;
}

// Free loopback ports, held until all are chosen so they differ.
std::vector<int> FreeLoopbackPorts(int count) {
  // The sockets stay open through the loop because a port closed at once could be handed out again
  // in the next round.
  std::vector<int> fds, ports;
  for (int i = 0; i < count; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    fds.push_back(fd);
    ports.push_back(ntohs(a.sin_port));
  }
  for (int fd : fds) ::close(fd);
  return ports;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  // A file that cannot be opened reads as "", just like an empty one.
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

// Takes well-formed, zero-terminated UTF-8; the lead byte tells how many bytes follow. E2 82 AC
// gives 0x2000, 0x80 and 0x2C, together U+20AC.
std::u16string U16(const char* utf8) {
  std::u16string r;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  while (*s) {
    char32_t c;
    if (*s < 0x80) {
      c = *s++;
    } else if ((*s & 0xE0) == 0xC0) {
      c = (*s++ & 0x1F) << 6;
      c |= (*s++ & 0x3F);
    } else if ((*s & 0xF0) == 0xE0) {
      c = (*s++ & 0x0F) << 12;
      c |= (*s++ & 0x3F) << 6;
      c |= (*s++ & 0x3F);
    } else {
      c = (*s++ & 0x07) << 18;
      c |= (*s++ & 0x3F) << 12;
      c |= (*s++ & 0x3F) << 6;
      c |= (*s++ & 0x3F);
    }
    if (c >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed. U+1F600 less 0x10000 is 0xF600; its upper bits
      // 0x3D give D83D and its lower ten bits 0x200 give DE00.
      c -= 0x10000;
      r.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      r.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      r.push_back(static_cast<char16_t>(c));
    }
  }
  return r;
}

std::string U8(const std::u16string& text) {
  std::string r;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      // Undoes the split in U16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, U+1F600. The index
      // moves on so the second half is not encoded again.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // U+00E9 takes this branch: its upper bits 3 give C3 and its lower six bits 0x29 give A9.
      r.push_back(static_cast<char>(0xC0 | (c >> 6)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      r.push_back(static_cast<char>(0xE0 | (c >> 12)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xF0 | (c >> 18)));
      r.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return r;
}

}  // namespace qp::test
