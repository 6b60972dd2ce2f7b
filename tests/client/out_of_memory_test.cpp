// A host that runs out of memory inside a method gets E_OUTOFMEMORY with the
// error text, not the end of its process: the host is a child process
// (tests/client/oom_host) under a memory limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/client/support/flood_server.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::FloodServer;

// What a refused allocation gives at the boundary.
constexpr char kOutOfMemory[] = "hr=8007000e text=Too little memory was left to finish the operation.\n";
// Sanitizer builds: the largest allocation the child may make; other
// builds: the address space the child may add once set up.
constexpr int kLimitMb = 40;

// Runs the child with the sanitizer's allocation cap; its output, or why it
// ended otherwise.
std::string RunHost(const std::string& scenario, const std::string& target) {
  const char* old = std::getenv("ASAN_OPTIONS");
  const std::string saved = old ? old : "";
  const std::string cap = "allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(kLimitMb);
  setenv("ASAN_OPTIONS", (saved.empty() ? cap : saved + ":" + cap).c_str(), 1);
  std::string out;
  int status = qp::test::RunProgram({qp::test::BinaryDir() + "/tests/client/oom_host/qp_oom_host", scenario, target,
                                     std::to_string(kLimitMb)},
                                    "", &out);
  if (old) setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else unsetenv("ASAN_OPTIONS");
  return status == 0 ? out : "exit status " + std::to_string(status) + ": " + out;
}

TEST(OutOfMemory, TextBodyOfABigMessageFailsWithTheMemoryError) {
  qp::test::TempDir dir("qp-oom");
  std::string message = "From: a@example.com\r\nTo: b@example.com\r\nSubject: big\r\n"
                        "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
  const std::string line = std::string(78, 'x') + "\r\n";
  // Its UTF-16 text alone (twice the body) is over the limit; loading it is not.
  while (message.size() < (28u << 20)) message += line;
  const std::string file = dir.path() + "/big.eml";
  qp::test::WriteFile(file, message);
  EXPECT_EQ(RunHost("textbody", file), kOutOfMemory);
}

// Untagged lines, 56 KB of them in each send.
std::string Flood() {
  std::string piece;
  for (int i = 0; i < 512; ++i) piece += "* 1 EXISTS " + std::string(100, 'x') + "\r\n";
  return piece;
}

TEST(OutOfMemory, AClientReadingABigReplyFailsWithTheMemoryError) {
  FloodServer server({{"", "* OK ready\r\n"},
                      {"A0001 LOGIN \"alice\" \"secret\"\r\n", "A0001 OK\r\n"},
                      {"A0002 LIST \"\" \"\"\r\n", "* LIST () \"/\" \"\"\r\nA0002 OK\r\n"},
                      {"A0003 SELECT \"INBOX\"\r\n", ""}},
                     Flood(), 256u << 20);
  EXPECT_EQ(RunHost("reply", std::to_string(server.port())), kOutOfMemory);
  EXPECT_EQ(server.Problems(), "");
}

}  // namespace
