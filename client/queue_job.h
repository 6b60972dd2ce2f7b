// The job text handed to the queue service: one "Name: value" line per
// setting, CR LF between lines, UTF-8, between "BEGIN:PUSHTASK" and
// "END:PUSHTASK".
#pragma once

#include <string>

#include "QuillpostObj.h"

namespace qp::client {

// True when the text (to its full length; null is empty) holds no CR, LF
// or NUL, so it cannot end its job line early or add one.
bool IsQueueJobValue(BSTR text);

// Builds the job for the server's settings, the download folder, LeaveCopy
// and the client's log file name (used trimmed, left out when that leaves
// nothing). False when a value is unfit for a job line; label then names
// it ("GetMailsByQueue [oServer.User]").
bool BuildQueueJobText(IMailServer* server, BSTR downloadFolder, bool leaveCopy,
                       const std::string& logFileName, std::string& text, std::string& label);

}  // namespace qp::client
