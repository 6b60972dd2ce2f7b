// One closing pass over a window list of the test's own, and the window
// system where no display can be opened.
#include "platform/shell/top_windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qp::shell {
namespace {

// Hands out a fixed list of windows and logs the two acting calls as text in one list, so a case
// can check both which calls were made and in what order.
class FakeWindows : public WindowSystem {
 public:
  explicit FakeWindows(std::vector<TopWindow> windows) : windows_(std::move(windows)) {}
  std::vector<TopWindow> TopWindows() override { return windows_; }
  // The id is part of the entry, so "front 3" shows which window was chosen and not just that one
  // was raised.
  void BringToFront(unsigned long id) override { actions.push_back("front " + std::to_string(id)); }
  void SendCloseTabKeys() override { actions.push_back("keys"); }
  std::vector<std::string> actions;

 private:
  std::vector<TopWindow> windows_;
};

// Row 1 contains "Sign in" but is not visible, and row 2 is visible without a title. Rows 3 and 4
// both contain the text, so the order of the list decides and 3 has to win.
const std::vector<TopWindow> kWindows = {
    {1, false, "Sign in - Hidden"},
    {2, true, ""},
    {3, true, "Mail - Sign in - Browser"},
    {4, true, "Another Sign in"},
};

TEST(CloseFirstWindowTitled, HandlesOnlyTheFirstVisibleTitledMatch) {
  struct Case {
    const char* text;
    bool found;
    std::vector<std::string> actions;
  } cases[] = {
      {"Sign in", true, {"front 3", "keys"}},
      {"Another", true, {"front 4", "keys"}},
      {"Hidden", false, {}},
      {"sign in", false, {}},  // letter case counts
      {"Nothing like it", false, {}},
  };
  for (const Case& c : cases) {
    // A new fake for each case, since actions only grows.
    FakeWindows windows(kWindows);
    EXPECT_EQ(CloseFirstWindowTitled(windows, c.text), c.found) << c.text;
    EXPECT_EQ(windows.actions, c.actions) << c.text;
  }
}

TEST(OpenWindowSystem, WithoutADisplayThereAreNoWindows) {
  unsetenv("DISPLAY");
  auto windows = OpenWindowSystem();
  // A missing display must still give an object, not null; the lines below dereference it.
  ASSERT_TRUE(windows);
  EXPECT_TRUE(windows->TopWindows().empty());
  EXPECT_FALSE(CloseFirstWindowTitled(*windows, "anything"));
}

}  // namespace
}  // namespace qp::shell
