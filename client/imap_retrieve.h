// The answer to an IMAP4 UID FETCH of message bodies, apart from any I/O:
// chunks go in as they arrive; the reader takes every FETCH response with a
// literal apart and ends at the command's own tagged line.
//
// Untagged lines before, between and after the responses (EXISTS, EXPUNGE,
// FLAGS updates) are passed over. The end is looked for only outside a
// literal, so a body line that begins with the tag never ends the read, and
// only on whole lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "client/pop3_retrieve.h"
#include "platform/com/types.h"

namespace qp::client {

struct FetchedMessage {
  std::string uid;    // the UID the response named ("" when it named none)
  DownloadBlock bytes;  // the literal, exactly
};

class ImapFetchReader {
 public:
  struct Step {
    std::vector<std::string> lines;  // lines outside literals this chunk completed
    // This chunk's share of message literals: a view of the message's own
    // bytes, or of joined when the chunk ended one literal and began another.
    std::string_view data;
    std::string joined;
    bool ended = false;  // the tagged line is complete
  };

  // The bodies are blocks of the given kind (see DownloadBlock).
  explicit ImapFetchReader(std::string tag, DownloadBlock::Kind bodies = DownloadBlock::Kind::kMalloc)
      : tag_(std::move(tag)), bodies_(bodies) {}

  // False on a protocol fault: a message literal above 2 GiB - 1 (13), or
  // more than ReplyLimit() bytes outside message literals (10040; another
  // literal that would pass it is refused before it is read).
  bool Feed(std::string_view chunk, Step* step);
  // Inside a message literal with no line pending: where the literal's
  // next bytes go (a receive may land there directly) and how many of them
  // fit, at most maxBytes; 0 when the reader must be fed chunks instead.
  size_t LiteralWindow(size_t maxBytes, char** at);
  // count bytes were received at the window: taken as Feed would.
  void LiteralReceived(size_t count, Step* step);
  // The error of the fault (0 when none).
  DWORD FaultCode() const { return fault_; }

  bool Ended() const { return ended_; }
  // The tagged line, through its LF.
  const std::string& TaggedLine() const { return tagged_; }
  // Bytes after the tagged line.
  const std::string& Surplus() const { return pending_; }
  std::vector<FetchedMessage>& Messages() { return messages_; }
  // Literal bytes still expected by the current message (0 outside one).
  size_t LiteralRemaining() const { return literalLeft_; }
  size_t LiteralSize() const { return literalSize_; }

 private:
  bool TakeLine(std::string_view line);
  // Literal bytes of a message body into it and into the step's data.
  void TakeLiteral(std::string_view bytes, Step* step);
  // Counts bytes outside message literals; false past the reply bound.
  bool CountOutside(size_t bytes);

  std::string tag_;
  DownloadBlock::Kind bodies_;
  std::string pending_;  // bytes of an incomplete line outside literals
  std::vector<FetchedMessage> messages_;
  std::string tagged_;
  size_t literalLeft_ = 0;
  size_t literalSize_ = 0;
  bool inLiteral_ = false;
  bool scratch_ = false;  // the current literal is not a message body
  bool ended_ = false;
  size_t outside_ = 0;  // bytes of lines and other literals so far
  DWORD fault_ = 0;
};

// The size of a "{n}" (or "{n+}") literal marker ending the line (CR LF
// ignored); false when the line ends otherwise or n exceeds 0x7FFFFFFF.
bool ParseLiteralMarker(std::string_view line, size_t* size, bool* tooLarge);
// The UID named in a FETCH line ("UID 118"), "" when none.
std::string FetchLineUid(std::string_view line);
// The line begins with the tag, ASCII case ignored.
bool LineHasTag(std::string_view line, std::string_view tag);

}  // namespace qp::client
