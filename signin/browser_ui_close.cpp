/*
 * Repeats the search a bounded number of times, so that a window appearing late can still be
 * closed.
 */
#include "signin/browser_ui_close.h"

namespace qp::signin {

// 250 gives 2 passes, 0 or a negative value gives 1, and 1 to 99 give none.
int ClosePassCount(LONG timeoutMs) { return timeoutMs > 0 ? static_cast<int>(timeoutMs / 100) : 1; }

bool CloseWindowsByTitle(qp::shell::WindowSystem& windows, const std::string& title, LONG timeoutMs,
                         const std::function<void()>& pause) {
  const int passes = ClosePassCount(timeoutMs);
  for (int pass = 0; pass < passes; ++pass) {
    if (qp::shell::CloseFirstWindowTitled(windows, title)) return true;
    if (pass + 1 < passes) pause();
  }
  return false;
}

}  // namespace qp::signin
