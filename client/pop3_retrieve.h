// The POP3 RETR/TOP data stream, apart from any I/O: chunks go in as they
// arrive, the reader says what each one added and when the stream ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/large_buffer.h"
#include "platform/com/types.h"

namespace qp::client {

// First capacity of a download buffer: the listed size (negative counts as
// 0) capped at 1 MB, plus 8 KB; a header-only download of a message over
// 256 KB starts at 256 KB. The buffer grows with the data from there.
size_t ReceiveBufferCapacity(LONG listedSize, bool headerOnly);
// Appends chunk to buffer, growing its capacity in 512 KB steps (or to what
// is needed plus 1 KB when a step is not enough).
void AppendGrowing(std::string* buffer, std::string_view chunk);
// Reserves capacity, with the hint when it is large.
void ReserveLarge(std::string* buffer, size_t capacity);
// A download's bytes in one block, written only as they arrive, so that a
// receive can land in it directly. The block comes from std::malloc and is
// never zero-filled, so a byte array can take it over without a copy; or,
// for a caller that wants a string, it is a string that TakeString hands
// over without a copy, each receive window zero-filled just before it is
// written (never more than the window). Allocation failures throw
// std::bad_alloc, as a string's would.
class DownloadBlock {
 public:
  enum class Kind { kMalloc, kString };

  explicit DownloadBlock(Kind kind = Kind::kMalloc) : kind_(kind) {}
  DownloadBlock(const DownloadBlock& other) : kind_(other.kind_) { Append(other.View()); }
  DownloadBlock& operator=(const DownloadBlock& other);
  DownloadBlock(DownloadBlock&& other) noexcept { Swap(other); }
  DownloadBlock& operator=(DownloadBlock&& other) noexcept;
  ~DownloadBlock() { Clear(); }

  // Capacity for at least this many bytes in all, with the large-buffer
  // hint; the bytes held stay where they are when they fit.
  void Reserve(size_t capacity);
  // Room for at least more bytes after those held, at least doubling the
  // capacity when it is short.
  void Grow(size_t more);
  void Append(std::string_view bytes);
  // How many bytes fit after those held before a Grow.
  size_t Room() const { return Capacity() - size_; }
  // Where the next count bytes (at most Room()) are to be written.
  char* Window(size_t count);
  // count bytes were written at the window.
  void Commit(size_t count) { size_ += count; }

  std::string_view View() const;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The malloc block for a new owner that frees it with std::free (null
  // when nothing was ever reserved, or for a string); empty after.
  char* Release();
  // The bytes as a string, without a copy for a string block; empty after.
  std::string TakeString();
  void Clear();

  friend bool operator==(const DownloadBlock& block, std::string_view bytes) { return block.View() == bytes; }

 private:
  size_t Capacity() const { return kind_ == Kind::kString ? text_.capacity() : capacity_; }
  void Swap(DownloadBlock& other) noexcept;

  Kind kind_ = Kind::kMalloc;
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::string text_;  // a string block's bytes (its size may run ahead of size_ over a window)
};

// Appends chunk to buffer, at least doubling the capacity when it is short,
// so a message of any size is moved a bounded number of times.
void AppendDoubling(std::string* buffer, std::string_view chunk);
// What a whole download reserves at once: the announced size (negative
// counts as 0, capped at MessageLimit()) with room for stuffed dots and the
// terminator; the pages are touched only as the bytes arrive. A header-only
// download reserves ReceiveBufferCapacity.
size_t DownloadReservation(LONG announcedSize, bool headerOnly);

// The largest message a download takes: what Mail.Load accepts (2 GiB - 1),
// unless a test lowered it.
inline constexpr size_t kMaxMessageBytes = 0x7FFFFFFF;
size_t MessageLimit();
// Lowers (or, with 0, restores) the bound, so a test can prove it without
// sending gigabytes.
void SetMessageLimitForTest(size_t limit);

// Bytes of one download, counted in 64 bits; the events take LONG counts,
// so what they are given is clamped to the largest LONG.
class DownloadProgress {
 public:
  void Add(size_t bytes) { received_ += bytes; }
  void Restart() { received_ = 0; }
  LONG Received() const { return Clamped(received_); }
  // The listed size, or the bytes received when more came.
  LONG Total(LONG listed) const;

 private:
  static LONG Clamped(uint64_t count);
  uint64_t received_ = 0;
};

class Pop3RetrieveStream {
 public:
  struct Step {
    bool statusCompleted = false;  // this chunk completed the status line
    std::string_view data;         // this chunk's share of the message bytes
    bool ended = false;            // the terminator line arrived
  };

  Pop3RetrieveStream(LONG listedSize, bool headerOnly);

  void Feed(std::string_view chunk, Step* step);

  bool StatusComplete() const { return statusEnd_ != std::string::npos; }
  // The status line, through its LF (empty until complete).
  std::string_view StatusLine() const;
  bool Ended() const { return ended_; }
  // Bytes after the terminator line (a well-behaved server sends none).
  std::string_view Surplus() const;
  // The message: everything between the status line and the terminator
  // line; the line break before the "." line is the message's own. The
  // stream gives its buffer away: call it once.
  std::string TakeMessage();
  // Message bytes received so far (the terminator not counted once seen).
  size_t DataLength() const;
  // More than MessageLimit() bytes of message (or of a status line not yet
  // ended) are held: the download must stop (223).
  bool TooLarge() const { return (StatusComplete() ? DataLength() : status_.size()) > MessageLimit(); }

 private:
  // Takes bytes into the status line; what follows its LF is left in chunk.
  bool TakeStatus(std::string_view* chunk);
  void NoteLastLineFeed(size_t fresh);
  void CheckEnd();
  // Where the step's data ends: bytes that may begin the terminator line
  // are held back until the end is seen.
  size_t Deliverable() const;

  std::string status_;  // the status line, as it arrives
  std::string data_;    // the bytes after it (the terminator and surplus cut off at the end)
  std::string surplus_;
  size_t statusEnd_ = std::string::npos;  // length of the complete status line
  size_t reservation_ = 0;                // what data_ reserves once the status line is complete
  size_t reported_ = 0;                   // message bytes handed out in steps
  size_t scanFrom_ = 0;
  size_t lastLf_ = std::string::npos;     // index of data_'s last LF
  bool ended_ = false;
};

// POP3 dot-stuffing removed: of two dots at the start of a line (the first
// line included) the first is dropped.
std::string UnstuffDots(std::string_view data);
// Whether data holds a line beginning with two dots.
bool HasStuffedDots(std::string_view data);
// UnstuffDots writing to out (room for data.size() bytes); the length written.
size_t CopyUnstuffed(std::string_view data, char* out);

}  // namespace qp::client
