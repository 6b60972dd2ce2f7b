// Runs the example host as a separate program, the way a customer does,
// with its standard output and error in one file, and finds what it saved.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace qp::test {

inline const std::string kBinary = QP_BINARY_DIR;
inline const std::string kSource = QP_SOURCE_DIR;

// Starts argv with standard output and error in log; its process id.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& log) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // Appending, as a terminal does: the host's protocol log (-v) opens it again.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

inline int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Result {
  int status = -1;
  std::string output;  // standard output and error
};

inline Result RunHost(const std::vector<std::string>& argv, const std::string& log) {
  Result r;
  r.status = Wait(Spawn(argv, log));
  r.output = ReadFile(log);
  return r;
}

inline std::vector<std::string> EmlFiles(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".eml") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace qp::test
