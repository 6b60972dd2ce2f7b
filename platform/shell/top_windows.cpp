#include "platform/shell/top_windows.h"

namespace qp::shell {

bool CloseFirstWindowTitled(WindowSystem& windows, const std::string& text) {
  for (const TopWindow& window : windows.TopWindows()) {
    if (!window.visible || window.title.empty()) continue;
    if (window.title.find(text) == std::string::npos) continue;
    windows.BringToFront(window.id);
    windows.SendCloseTabKeys();
    return true;
  }
  return false;
}

}  // namespace qp::shell
