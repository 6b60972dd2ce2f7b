// BrowserUi with a real browser: Debian's chromium, started through a small
// wrapper registered as the installed browser's program, shows a loopback
// page in an X server of the test's own; its window is found and closed by
// its title, and the private browser's process is watched and ended.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/shell/support/argv_recorder.h"
#include "tests/signin/browser_ui_host.h"
#include "tests/signin/browser_ui_peers.h"

namespace {

using qp::test::ArgvRecorder;
using qp::test::PageServer;
using qp::test::TempDir;
using qp::test::WindowWatch;
using qp::test::Xvfb;
using Args = std::vector<std::string>;

constexpr char kTitle[] = "Quillpost sign-in 4711";
constexpr char kChromium[] = "/usr/bin/chromium";

// The wrapper reads the browser's switches and starts chromium with its own:
// a private window for "-private", a profile in the test's folder, and no
// sandbox, since CI runs as root. Chromium's complaints go to a log there.
std::string ChromiumLauncher(const std::string& profile) {
  return std::string("flags = ['--no-sandbox', '--no-first-run', '--no-default-browser-check',\n"
                     "         '--disable-gpu', '--disable-dev-shm-usage', '--password-store=basic',\n"
                     "         '--user-data-dir=") +
         profile +
         "']\n"
         "log = os.open('" + profile + ".log', os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)\n"
         "os.dup2(log, 2)\n"
         "if '-private' in sys.argv[1:]:\n"
         "    flags.append('--incognito')\n"
         "os.execv('" + kChromium + "', ['" + kChromium + "'] + flags + [sys.argv[-1]])\n";
}

class BrowserUiPeerTest : public qp::test::BrowserUiHost {
 protected:
  void SetUp() override {
    BrowserUiHost::SetUp();
    ASSERT_EQ(access(kChromium, X_OK), 0) << "chromium is missing: run scripts/setup.sh";
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start: run scripts/setup.sh";
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    qp::test::WriteFile(dir_.file("index.html"),
                        std::string("<!DOCTYPE html><html><head><title>") + kTitle +
                            "</title></head><body>Sign in</body></html>");
    pages_ = std::make_unique<PageServer>(dir_.path());
    ASSERT_FALSE(pages_->line().empty()) << "the page server did not start";
    browser_ = std::make_unique<ArgvRecorder>(dir_.path(), "browser", ChromiumLauncher(dir_.file("profile")));
    qp::test::RegisterBrowser(browser_->program());
    watch_ = std::make_unique<WindowWatch>(xvfb_->display());
  }
  void TearDown() override {
    if (ui_) ui_->ClosePrivateIE();
    if (pidfd_ >= 0) {
      syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
      close(pidfd_);
    }
    watch_.reset();
    BrowserUiHost::TearDown();
  }
  // Opens the page and waits for the browser's report and its window.
  void OpenPage(VARIANT_BOOL isPrivate, const Args& switches) {
    const std::string url = pages_->url("/index.html");
    ASSERT_EQ(OpenIE(url.c_str(), isPrivate), VARIANT_TRUE);
    Args expected = switches;
    expected.push_back(url);
    ASSERT_EQ(browser_->Next(), expected);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, browser_->pid(), 0));
    ASSERT_TRUE(watch_->WaitFor(kTitle, true, 120000)) << "no window titled " << kTitle;
  }
  // IsPrivateIEClosed waits 10 ms for the process each time it is asked.
  bool PrivateClosedWithin(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (IsPrivateClosed() != VARIANT_TRUE) {
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  }

  TempDir dir_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<PageServer> pages_;
  std::unique_ptr<ArgvRecorder> browser_;
  std::unique_ptr<WindowWatch> watch_;
  int pidfd_ = -1;
};

TEST_F(BrowserUiPeerTest, PrivateWindowIsClosedByItsTitleAndItsProcessEnds) {
  OpenPage(VARIANT_TRUE, {"-noframemerging", "-private"});
  EXPECT_EQ(IsPrivateClosed(), VARIANT_FALSE);
  CloseByTitle(kTitle, 5000);
  EXPECT_TRUE(watch_->WaitFor(kTitle, false, 60000)) << "the window stayed";
  EXPECT_TRUE(PrivateClosedWithin(60000)) << "the browser did not end";
}

TEST_F(BrowserUiPeerTest, ClosePrivateIEEndsTheBrowserAndItsWindow) {
  OpenPage(VARIANT_TRUE, {"-noframemerging", "-private"});
  EXPECT_EQ(IsPrivateClosed(), VARIANT_FALSE);
  EXPECT_EQ(ui_->ClosePrivateIE(), S_OK);
  EXPECT_EQ(IsPrivateClosed(), VARIANT_TRUE);
  EXPECT_TRUE(watch_->WaitFor(kTitle, false, 60000)) << "the window stayed";
}

TEST_F(BrowserUiPeerTest, ABrowserThatIsNotPrivateIsNotKeptButClosesByTitle) {
  OpenPage(VARIANT_FALSE, {"-noframemerging"});
  EXPECT_EQ(IsPrivateClosed(), VARIANT_TRUE);
  qp::frame::OwnedBstr title;
  title.Assign(qp::test::U16("sign-in 4711").c_str());
  EXPECT_EQ(ui_->CloseBrowserByTitle(title.get()), S_OK);
  EXPECT_TRUE(watch_->WaitFor(kTitle, false, 60000)) << "the window stayed";
}

}  // namespace
