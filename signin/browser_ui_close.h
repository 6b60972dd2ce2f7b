// Closing browser windows by title in repeated passes.
#pragma once

#include <functional>
#include <string>

#include "platform/com/types.h"
#include "platform/shell/top_windows.h"

namespace qp::signin {

// How many passes a time-out allows: one per whole 100 ms, one for none.
int ClosePassCount(LONG timeoutMs);

// Runs the passes, pause between two of them, until one finds a window;
// true when one did.
bool CloseWindowsByTitle(qp::shell::WindowSystem& windows, const std::string& title, LONG timeoutMs,
                         const std::function<void()>& pause);

}  // namespace qp::signin
