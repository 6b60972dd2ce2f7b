// What the lines a server sends during IMAP4 IDLE say: the tagged end of
// the IDLE, and whether the mailbox grew (new mail).
#pragma once

#include <string_view>

#include "platform/com/types.h"

namespace qp::client {

struct IdleScan {
  bool newMail = false;    // an EXISTS count above the kept count
  bool completed = false;  // the tagged completion of the IDLE was among them
  std::string_view completion;  // that line, trimmed
};

// Scans the complete lines of text in order. *exists is the kept message
// count: each EXPUNGE lowers it by one, each "* n EXISTS" replaces it, and
// an n above the kept count is new mail. Lines after the tagged completion
// are not looked at.
IdleScan ScanIdleLines(std::string_view text, std::string_view tag, LONG* exists);

}  // namespace qp::client
