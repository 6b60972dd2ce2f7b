// Programs started directly from an argument vector (never through a shell)
// and the handle that watches one of them.
#pragma once

#include <string>
#include <vector>

namespace qp::shell {

// One started program. The program is not a child of the starter (an
// intermediate process that ends at once stands between them), so the
// handle may be dropped at any time: the program goes on, and the system
// reaps it when it ends.
class Process {
 public:
  enum class WaitResult { kEnded, kRunning, kFailed };

  Process() = default;
  ~Process() { Release(); }
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool held() const { return pid_ > 0; }
  int pid() const { return pid_; }

  // Waits up to ms milliseconds for the program's end; the handle of an
  // ended program is forgotten.
  WaitResult Wait(int ms);
  // Kills the program and forgets the handle. False when none held.
  bool Terminate();
  // Forgets the handle; the program goes on.
  void Release();

 private:
  friend int StartProgram(const std::vector<std::string>& argv, Process* out);

  int pid_ = -1;
  int pidfd_ = -1;
};

// Starts argv[0] with the argument vector argv: a name holding "/" is run as
// it stands, any other is looked up on PATH. No descriptor beyond standard
// input, output and error reaches the program, and it starts with default
// signal handling. 0, or the errno of the failure (a program that cannot be
// run included).
int StartProgram(const std::vector<std::string>& argv, Process* out);

}  // namespace qp::shell
