// IMAP4 command tags: A0001 to A0998, then A0001 again.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::client {

// Advances the client's tag counter and returns the new number: one more
// while the counter is below 998, else 1.
LONG NextImapTag(LONG& counter);
// "A%04d".
std::string ImapTagText(LONG number);

}  // namespace qp::client
