// The one reader of POP3 and IMAP4 server replies. It takes its bytes from
// a ChunkSource (the transport, or a test or fuzz target feeding chunks),
// so the protocol logic never touches a socket.
//
// Bytes that arrive after the line that completes a reply are kept and
// handed out first by the next read, whichever form it uses, so a server
// that sends its completion and an unsolicited line in one segment is read
// correctly. DiscardCarryOver drops them (after STLS/STARTTLS, bytes that
// came before the handshake must never be read as protected data).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qp::client {

class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // Appends one received chunk (at least one byte) to *out. False when
  // nothing could be received; the reason is in the thread's last-error
  // value (10060, 1223 for a cancel, ...).
  virtual bool ReceiveChunk(std::string* out) = 0;
  // Message data straight into buffer: up to size bytes (size > 0) of one
  // receive, the count, or 0 with the last-error value. This form goes
  // through ReceiveChunk; bytes that do not fit, and on failure whatever
  // the chunk held, go to *spill for the next read.
  virtual size_t ReceiveInto(char* buffer, size_t size, std::string* spill);
};

// One reply: its status word and every byte of it, CR LF included.
struct Reply {
  std::string status;
  std::string text;
  // Bytes of text before the line that completed the reply (the tagged or
  // continuation line, or the single line itself: then 0). Callers parse
  // untagged data from Data() only, never from the completing line.
  size_t dataLength = 0;

  std::string_view Data() const { return std::string_view(text).substr(0, dataLength); }
  std::string_view CompletionLine() const { return std::string_view(text).substr(dataLength); }
};

class ReplyReader {
 public:
  // A status or greeting line longer than this without LF fails with 10040.
  static constexpr size_t kMaxLineWithoutEnd = 64 * 1024;
  // What one tagged reply may hold (lines and literals alike) unless a test
  // lowered it; more fails with 10040, and a literal that cannot fit is
  // refused before any of it is read. Message bodies of a FETCH are read by
  // ImapFetchReader and bounded by the message limit instead.
  static constexpr size_t kMaxReply = 64 * 1024 * 1024;

  explicit ReplyReader(ChunkSource& source) : source_(source) {}

  // POP3, or no tag: the first line (through its LF). Otherwise the lines
  // up to the first one that begins with the tag (ASCII case ignored);
  // every complete line is examined, IMAP4 literals ({n} at a line end) are
  // skipped. False with the last-error value set when a receive fails or
  // the reply outgrows ReplyLimit() (10040).
  bool ReadReply(bool pop3, const char* tag, Reply* reply);
  // As ReadReply, but a tagged read also ends at a line beginning with "+"
  // (status "+").
  bool ReadReplyOrContinuation(bool pop3, const char* tag, Reply* reply);
  // *text = initial, then received bytes, up to and including the first
  // terminator (ASCII case ignored); what follows it is carried over. The
  // initial text is examined before anything is received.
  bool ReadUntil(std::string_view terminator, std::string* text, std::string_view initial = {});
  // The carried-over bytes, or else one chunk from the source (on failure
  // whatever the source delivered stays carried over).
  bool ReceiveChunk(std::string* chunk);

  // The carried-over bytes, or else one receive of the source, straight
  // into buffer (at most size bytes, size > 0): the count, 0 on failure.
  size_t ReceiveInto(char* buffer, size_t size);

  // Moves up to count carried-over bytes into buffer; returns how many.
  size_t TakeCarried(char* buffer, size_t count);

  const std::string& CarryOver() const { return carry_; }
  void DiscardCarryOver() { carry_.clear(); }

 private:
  bool ReadSingleLine(bool pop3, const char* tag, Reply* reply);
  bool ReadTagged(const char* tag, bool continuation, Reply* reply);
  // Appends carried-over bytes, or else a chunk from the source, to *buffer.
  bool Fill(std::string* buffer);

  ChunkSource& source_;
  std::string carry_;
};

// The bound on one reply outside message bodies: ReplyReader::kMaxReply,
// or what a test set. The transcript is held to the same bound.
size_t ReplyLimit();
// Lowers (or, with 0, restores) the bound, so a test can prove it without
// sending tens of megabytes.
void SetReplyLimitForTest(size_t limit);

}  // namespace qp::client
