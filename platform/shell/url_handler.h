// The system's default handler for a URL.
#pragma once

#include <string>

namespace qp::shell {

// Starts xdg-open with the URL as its one argument (no shell) and lets it
// run. 0, or the errno of the failed start.
int OpenWithDefaultHandler(const std::string& url);

}  // namespace qp::shell
