// Small helpers shared by the tests.
#pragma once

#include <string>
#include <vector>

#include "platform/com/types.h"

namespace qp::test {

// A temporary directory, removed with its content on destruction.
class TempDir {
 public:
  explicit TempDir(const char* prefix = "qp-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs argv (no shell) with the given standard input; returns the exit status
// (-1 when it could not start) and fills out with its standard output.
int RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string* out);

// Ends a child server started by a test: SIGTERM, up to 5 s to exit, then
// SIGKILL; reaps it and sets *pid to -1. Nothing for a pid of 0 or less.
void StopChild(int* pid);

// Free loopback ports, held until all are chosen so they differ.
std::vector<int> FreeLoopbackPorts(int count);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

std::u16string U16(const char* utf8);
std::string U8(const std::u16string& text);

}  // namespace qp::test
