/*
 * Collects a POP3 download and separates the message from the status line and the terminator.
 * Chunks go through Feed, which completes the status line first, then appends to the message
 * buffer, looks for the terminator and reports the bytes that are certain to be message.
 * DownloadBlock is an alternative holder for raw bytes: reserve or grow it, write into its window,
 * commit what was written, then release it. The rest sizes buffers, bounds and counts the bytes
 * and removes dot-stuffing. Only the message limit is shared by all downloads.
 */
#include "client/pop3_retrieve.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace qp::client {
namespace {

constexpr size_t kFirstCap = 1024 * 1024;
constexpr size_t kSpare = 8192;
constexpr size_t kHeaderCap = 262144;
constexpr size_t kGrowStep = 524288;

// Relaxed order is enough because the limit is a lone number; no other data is published through
// it.
std::atomic<size_t> g_messageLimit{kMaxMessageBytes};

}  // namespace

void ReserveLarge(std::string* buffer, size_t capacity) {
  buffer->reserve(capacity);
  // The hint follows the reserve because reserving may move the buffer, and it covers the real
  // capacity, which can exceed the request.
  AdviseLargeBuffer(buffer->data(), buffer->capacity());
}

DownloadBlock& DownloadBlock::operator=(const DownloadBlock& other) {
  if (this != &other) {
    // The copy is made before anything here changes, so a failed allocation leaves this block as
    // it was. The old bytes go away with the temporary.
    DownloadBlock copy(other);
    Swap(copy);
  }
  return *this;
}

DownloadBlock& DownloadBlock::operator=(DownloadBlock&& other) noexcept {
  // The temporary carries the old contents off and frees them. Moving a block onto itself works
  // too: its contents go out and come back.
  DownloadBlock taken(std::move(other));
  Swap(taken);
  return *this;
}

void DownloadBlock::Swap(DownloadBlock& other) noexcept {
  std::swap(kind_, other.kind_);
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  // A short string lives inside its object, so pointers from Window or View of a string block must
  // not be used after a swap.
  text_.swap(other.text_);
}

void DownloadBlock::Reserve(size_t capacity) {
  if (capacity <= Capacity()) return;
  if (kind_ == Kind::kString) {
    ReserveLarge(&text_, capacity);
    return;
  }
  // realloc keeps the held bytes and acts as malloc on the first call. On failure the old block is
  // still valid, so data_ is replaced only after the check.
  void* grown = std::realloc(data_, capacity);
  if (!grown) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  AdviseLargeBuffer(data_, capacity_);
}

void DownloadBlock::Grow(size_t more) {
  // With 100 bytes held in a capacity of 128, asking for 50 more exceeds the room of 28 and
  // reserves 256; asking for 500 more reserves 600.
  if (more > Room()) Reserve(std::max(size_ + more, 2 * Capacity()));
}

char* DownloadBlock::Window(size_t count) {
  if (kind_ == Kind::kMalloc) return data_ + size_;
  // A string may only be written within its size, so the size is moved over the window first. It
  // is counted from size_, so a window that was only partly committed is reused by the next one.
  text_.resize(size_ + count);  // within the capacity: no move
  return text_.data() + size_;
}

void DownloadBlock::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  // Growing may move the block, so bytes must not point into it.
  Grow(bytes.size());
  std::memcpy(Window(bytes.size()), bytes.data(), bytes.size());
  size_ += bytes.size();
}

std::string_view DownloadBlock::View() const {
  const char* bytes = kind_ == Kind::kString ? text_.data() : data_;
  // The length is size_ and not the string's own size, which may include a window not yet
  // committed. A null block gives an empty view with a valid pointer.
  return {bytes ? bytes : "", size_};
}

char* DownloadBlock::Release() {
  char* block = data_;
  data_ = nullptr;
  // The capacity goes to zero with the pointer, so a later Reserve starts a new block.
  size_ = capacity_ = 0;
  return block;
}

std::string DownloadBlock::TakeString() {
  std::string out;
  if (kind_ == Kind::kString) {
    // Cuts off any window bytes that were never committed before the string is handed over.
    text_.resize(size_);
    out.swap(text_);
  } else {
    out.assign(View());
  }
  Clear();
  return out;
}

void DownloadBlock::Clear() {
  std::free(Release());
  // Swapping with a temporary gives the memory back, which clear() need not do.
  std::string().swap(text_);
}

size_t MessageLimit() { return g_messageLimit.load(std::memory_order_relaxed); }

void SetMessageLimitForTest(size_t limit) {
  g_messageLimit.store(limit ? limit : kMaxMessageBytes, std::memory_order_relaxed);
}

LONG DownloadProgress::Clamped(uint64_t count) {
  constexpr LONG kLargest = std::numeric_limits<LONG>::max();
  return count > static_cast<uint64_t>(kLargest) ? kLargest : static_cast<LONG>(count);
}

LONG DownloadProgress::Total(LONG listed) const { return std::max(listed, Received()); }

size_t ReceiveBufferCapacity(LONG listedSize, bool headerOnly) {
  size_t size = listedSize > 0 ? static_cast<size_t>(listedSize) : 0;
  if (headerOnly && size > kHeaderCap) return kHeaderCap;
  // A listed size of 5000000 gives 1048576 + 8192 = 1056768. A header-only download listed at
  // 200000 stays under its cap and gives 208192.
  return std::min(size, kFirstCap) + kSpare;
}

void AppendGrowing(std::string* buffer, std::string_view chunk) {
  size_t needed = buffer->size() + chunk.size();
  if (needed > buffer->capacity()) {
    size_t grown = buffer->capacity() + kGrowStep;
    // With a capacity of 1000 and 600900 bytes needed, one step reaches only 525288, so 601924 is
    // reserved.
    buffer->reserve(grown >= needed ? grown : needed + 1024);
  }
  buffer->append(chunk);
}

void AppendDoubling(std::string* buffer, std::string_view chunk) {
  size_t needed = buffer->size() + chunk.size();
  if (needed > buffer->capacity()) ReserveLarge(buffer, std::max(needed, 2 * buffer->capacity()));
  buffer->append(chunk);
}

size_t DownloadReservation(LONG announcedSize, bool headerOnly) {
  if (headerOnly) return ReceiveBufferCapacity(announcedSize, true);
  size_t size = std::min(announcedSize > 0 ? static_cast<size_t>(announcedSize) : 0, MessageLimit());
  // One byte in 64 is added for stuffed dots: an announced 1000000 reserves 1000000 + 15625 + 8192
  // = 1023817. Data beyond that still fits, since appending grows the buffer.
  return size + size / 64 + kSpare;
}

Pop3RetrieveStream::Pop3RetrieveStream(LONG listedSize, bool headerOnly)
    : reservation_(DownloadReservation(listedSize, headerOnly)) {}

// The step's data is a view into the message buffer, valid only until the next Feed or
// TakeMessage. Fed "Hi\r\n." after the status line, it reports "Hi\r\n" and holds the dot back;
// "\r\n" then ends the stream with no new data.
void Pop3RetrieveStream::Feed(std::string_view chunk, Step* step) {
  *step = Step();
  if (ended_) return;
  if (!StatusComplete()) {
    if (!TakeStatus(&chunk)) return;
    step->statusCompleted = true;
  }
  size_t fresh = data_.size();
  AppendDoubling(&data_, chunk);
  // Must run before Deliverable, which measures the last line from the line feed noted here.
  NoteLastLineFeed(fresh);
  CheckEnd();
  size_t deliverable = Deliverable();
  if (deliverable > reported_) {
    step->data = std::string_view(data_).substr(reported_, deliverable - reported_);
    reported_ = deliverable;
  }
  step->ended = ended_;
}

bool Pop3RetrieveStream::TakeStatus(std::string_view* chunk) {
  size_t lf = chunk->find('\n');
  size_t take = lf == std::string_view::npos ? chunk->size() : lf + 1;
  status_.append(chunk->substr(0, take));
  chunk->remove_prefix(take);
  if (lf == std::string_view::npos) return false;
  statusEnd_ = status_.size();
  // A refusal has no message to hold.
  if (status_[0] == '+') ReserveLarge(&data_, reservation_);
  return true;
}

size_t Pop3RetrieveStream::Deliverable() const {
  if (ended_) return data_.size();
  size_t lineStart = lastLf_ == std::string::npos ? 0 : lastLf_ + 1;
  // Fewer than three bytes that open a line with a dot could still become the terminator, so they
  // stay unreported. Once a third byte arrives, CheckEnd has either ended the stream or the line
  // is message text.
  if (data_.size() - lineStart < 3 && (lineStart == data_.size() || data_[lineStart] == '.')) return lineStart;
  return data_.size();
}

// Looks for a line feed only among the bytes from fresh on: a long line
// without one must not make every chunk scan the whole buffer again.
void Pop3RetrieveStream::NoteLastLineFeed(size_t fresh) {
  size_t lf = std::string_view(data_).substr(fresh).rfind('\n');
  if (lf != std::string_view::npos) lastLf_ = fresh + lf;
}

// The terminator is a line holding only "." that starts the data or follows
// a line break; looked for only from where the last scan stopped. At the
// end the terminator and what follows it leave the message buffer.
void Pop3RetrieveStream::CheckEnd() {
  std::string_view all(data_);
  for (;;) {
    size_t at = all.find(".\r\n", scanFrom_);
    if (at == std::string_view::npos) {
      // The terminator is three bytes long, so at most two of its bytes can already be here: after
      // a failed scan of 10 bytes the next one starts at 8.
      scanFrom_ = std::max(scanFrom_, all.size() >= 2 ? all.size() - 2 : size_t{0});
      return;
    }
    if (at == 0 || all[at - 1] == '\n') {
      ended_ = true;
      // The surplus is copied out before the resize below cuts it off the buffer.
      surplus_.assign(all.substr(at + 3));
      data_.resize(at);
      return;
    }
    scanFrom_ = at + 1;
  }
}

std::string_view Pop3RetrieveStream::StatusLine() const {
  return StatusComplete() ? std::string_view(status_) : std::string_view();
}

std::string_view Pop3RetrieveStream::Surplus() const { return surplus_; }

std::string Pop3RetrieveStream::TakeMessage() {
  if (!StatusComplete()) return {};
  return std::move(data_);
}

size_t Pop3RetrieveStream::DataLength() const { return StatusComplete() ? data_.size() : 0; }

std::string UnstuffDots(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  bool lineStart = true;
  for (size_t i = 0; i < data.size(); ++i) {
    // Only the first of two dots is skipped, and the second is copied as text: "..a" becomes ".a",
    // while a lone ".b" stays as it is.
    if (lineStart && data[i] == '.' && i + 1 < data.size() && data[i + 1] == '.') ++i;
    out.push_back(data[i]);
    lineStart = data[i] == '\n';
  }
  return out;
}

// The result matches UnstuffDots but is copied in spans. The two ranges must not overlap, since
// the spans go through memcpy.
size_t CopyUnstuffed(std::string_view data, char* out) {
  char* next = out;
  auto copy = [&next](std::string_view span) {
    if (!span.empty()) std::memcpy(next, span.data(), span.size());
    next += span.size();
  };
  if (data.substr(0, 2) == "..") data.remove_prefix(1);
  // Whole spans up to each stuffed line, whose first dot is dropped.
  for (size_t at = data.find("\n.."); at != std::string_view::npos; at = data.find("\n..")) {
    copy(data.substr(0, at + 1));
    // Drops the line feed already copied and the first dot. In "a\n..b" the match is at 1, "a\n"
    // is copied and ".b" remains.
    data.remove_prefix(at + 2);
  }
  copy(data);
  return static_cast<size_t>(next - out);
}

bool HasStuffedDots(std::string_view data) {
  // The same two patterns that CopyUnstuffed acts on; a change to one belongs in both.
  return data.substr(0, 2) == ".." || data.find("\n..") != std::string_view::npos;
}

}  // namespace qp::client
