// The exception rule of the Exchange code: a failed call on the platform's
// request object or XML DOM ends the work with server code "500" and the
// failure's description (or the caller's fixed text when it has none).
#pragma once

#include <string>

#include "client/http_session.h"

namespace qp::exchange {

// The description the failed call left in the thread's error info (empty
// when it left none); the error info is taken, so it is read once.
std::string TakeErrorDescription();

// Server code "500" and the description, or fallback when it is empty;
// appended to the text already recorded, or replacing it.
void ReportComFailure(client::HttpSession& session, const std::string& description, const char* fallback,
                      bool append);

}  // namespace qp::exchange
