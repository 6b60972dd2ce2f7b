// A program that reports its process id and the arguments it was started
// with through a FIFO, so a test waits for that report instead of for time
// to pass; then it runs the lines given, if any.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace qp::test {

class ArgvRecorder {
 public:
  // Writes the program as dir/name (executable) and its FIFO beside it;
  // then is python3 code run after the report.
  ArgvRecorder(const std::string& dir, const std::string& name, const std::string& then = "")
      : program_(dir + "/" + name), fifo_(program_ + ".fifo") {
    mkfifo(fifo_.c_str(), 0600);
    WriteFile(program_,
              "#!/usr/bin/python3\n"
              "import os, sys\n"
              "with open('" + fifo_ + "', 'wb') as f:\n"
              "    f.write(b''.join(a.encode() + b'\\0' for a in [str(os.getpid())] + sys.argv[1:]))\n" +
                  then);
    chmod(program_.c_str(), 0700);
    reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~ArgvRecorder() {
    if (reader_ >= 0) close(reader_);
  }
  ArgvRecorder(const ArgvRecorder&) = delete;
  ArgvRecorder& operator=(const ArgvRecorder&) = delete;

  const std::string& program() const { return program_; }
  // The process id of the start Next reported last.
  int pid() const { return pid_; }

  // The arguments of the next start (argv[1] on), or {"(none)"} when the
  // program has not reported within the time.
  std::vector<std::string> Next(int ms = 30000) {
    std::string bytes;
    bool seenData = false;
    for (;;) {
      pollfd ready = {reader_, POLLIN, 0};
      if (poll(&ready, 1, ms) <= 0) return {"(none)"};
      char buffer[4096];
      const ssize_t got = read(reader_, buffer, sizeof buffer);
      if (got > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
        seenData = true;
      } else if (got == 0 && seenData) {
        break;
      }
    }
    std::vector<std::string> args;
    for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(bytes.substr(start, end - start));
    }
    if (args.empty()) return {"(none)"};
    pid_ = std::stoi(args.front());
    args.erase(args.begin());
    return args;
  }

 private:
  std::string program_;
  std::string fifo_;
  int reader_ = -1;
  int pid_ = -1;
};

}  // namespace qp::test
