// The status word of a POP3 or IMAP4 reply.
#pragma once

#include <string>
#include <string_view>

namespace qp::client {

// POP3: the first word ("+OK", "-ERR"; "-ERR" when there is none).
// IMAP4: with a tag the second word of the line ("OK", "NO", "BAD", or the
// base64 word of a "+ " continuation read with the tag "+"); without one
// the first word. "BAD" for a text without any delimiter.
std::string ReplyStatusWord(bool pop3, const char* tag, std::string_view text);

}  // namespace qp::client
