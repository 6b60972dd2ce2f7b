// Programs started from an argument vector: the arguments arrive as they
// were given, nothing of the starter leaks into the program, and the handle
// sees the program run and end.
#include "platform/shell/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/shell/url_handler.h"
#include "tests/platform/shell/support/argv_recorder.h"
#include "tests/support/test_support.h"

namespace qp::shell {
namespace {

using qp::test::ArgvRecorder;
using qp::test::TempDir;

TEST(StartProgram, PassesEveryArgumentAsItStands) {
  TempDir dir;
  ArgvRecorder recorder(dir.path(), "record");
  const std::vector<std::string> args = {"a b", "\"quoted\"", "$(id)", "x;y|z", "*", "", "caf\xC3\xA9"};
  std::vector<std::string> argv = {recorder.program()};
  argv.insert(argv.end(), args.begin(), args.end());
  Process process;
  ASSERT_EQ(StartProgram(argv, &process), 0);
  EXPECT_EQ(recorder.Next(), args);
  EXPECT_EQ(process.Wait(30000), Process::WaitResult::kEnded);
  EXPECT_FALSE(process.held());
}

TEST(StartProgram, NoDescriptorOfTheStarterReachesTheProgram) {
  TempDir dir;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);  // inheritable on purpose
  const std::string listing = dir.file("fds");
  Process process;
  ASSERT_EQ(StartProgram({"/usr/bin/python3", "-c",
                          "import os,sys\n"
                          "names = sorted(int(n) for n in os.listdir('/proc/self/fd'))\n"
                          "open(sys.argv[1], 'w').write(' '.join(str(n) for n in names if n > 2))\n",
                          listing},
                         &process),
            0);
  EXPECT_EQ(process.Wait(30000), Process::WaitResult::kEnded);
  // Only the descriptor python3 itself opens to read the listing may show.
  const std::string seen = qp::test::ReadFile(listing);
  EXPECT_EQ(seen.find(std::to_string(pipeFds[0])), std::string::npos) << seen;
  EXPECT_EQ(seen.find(std::to_string(pipeFds[1])), std::string::npos) << seen;
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(StartProgram, FindsANameOnThePathAndFailsForAMissingProgram) {
  Process process;
  EXPECT_EQ(StartProgram({"true"}, &process), 0);
  EXPECT_EQ(process.Wait(30000), Process::WaitResult::kEnded);
  EXPECT_EQ(StartProgram({"/nonexistent/browser", "x"}, &process), ENOENT);
  EXPECT_FALSE(process.held());
  EXPECT_EQ(StartProgram({}, &process), ENOENT);
  EXPECT_EQ(StartProgram({""}, &process), ENOENT);
}

// The failed exec's report must never be read as the program's pid, however
// the two processes in between are scheduled.
TEST(StartProgram, AMissingProgramIsReportedAsMissingEveryTime) {
  for (int i = 0; i < 200; ++i) {
    Process process;
    ASSERT_EQ(StartProgram({"/nonexistent/browser"}, &process), ENOENT) << "start " << i;
  }
}

TEST(Process, WaitSeesARunningProgramAndTerminateEndsIt) {
  Process process;
  ASSERT_EQ(StartProgram({"/bin/sleep", "600"}, &process), 0);
  EXPECT_TRUE(process.held());
  EXPECT_EQ(process.Wait(10), Process::WaitResult::kRunning);
  EXPECT_TRUE(process.held());
  EXPECT_TRUE(process.Terminate());
  EXPECT_FALSE(process.held());
  EXPECT_FALSE(process.Terminate());
  EXPECT_EQ(process.Wait(10), Process::WaitResult::kFailed);
}

TEST(Process, AMovedHandleWatchesTheSameProgram) {
  Process first;
  ASSERT_EQ(StartProgram({"/bin/sleep", "600"}, &first), 0);
  const int pid = first.pid();
  Process second(std::move(first));
  EXPECT_FALSE(first.held());
  EXPECT_EQ(second.pid(), pid);
  Process third;
  third = std::move(second);
  EXPECT_EQ(third.pid(), pid);
  EXPECT_TRUE(third.Terminate());
}

// xdg-open is looked up on the path as the desktop does; the test puts its
// own recorder first.
TEST(OpenWithDefaultHandler, StartsTheHandlerWithTheUrlAsOneArgument) {
  TempDir dir;
  ArgvRecorder recorder(dir.path(), "xdg-open");
  const std::string path = dir.path() + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  const std::string url = "http://127.0.0.1:8/a b?x=1&y='2';$(id)";
  EXPECT_EQ(OpenWithDefaultHandler(url), 0);
  EXPECT_EQ(recorder.Next(), std::vector<std::string>{url});
}

}  // namespace
}  // namespace qp::shell
