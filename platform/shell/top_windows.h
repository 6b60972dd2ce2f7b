// The top-level windows of the display, and closing one of them by its
// title with the close-tab keystroke.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qp::shell {

struct TopWindow {
  unsigned long id = 0;
  bool visible = false;
  std::string title;  // UTF-8, empty when the window has none
};

// What a pass needs of the window system; tests give a list of their own.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // The top-level windows, topmost first.
  virtual std::vector<TopWindow> TopWindows() = 0;
  virtual void BringToFront(unsigned long id) = 0;
  // Ctrl down, W down, W up, Ctrl up, to the window in front.
  virtual void SendCloseTabKeys() = 0;
};

// The X11 display's windows; where no display can be opened, a system with
// no windows at all.
std::unique_ptr<WindowSystem> OpenWindowSystem();

// One pass: the first visible window whose title holds text (case-sensitive)
// is brought to the front and sent the close-tab keys. True when one was.
bool CloseFirstWindowTitled(WindowSystem& windows, const std::string& text);

}  // namespace qp::shell
