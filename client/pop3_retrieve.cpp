#include "client/pop3_retrieve.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace qp::client {
namespace {

constexpr size_t kFirstCap = 1024 * 1024;
constexpr size_t kSpare = 8192;
constexpr size_t kHeaderCap = 262144;
constexpr size_t kGrowStep = 524288;

std::atomic<size_t> g_messageLimit{kMaxMessageBytes};

}  // namespace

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
  return std::min(size, kFirstCap) + kSpare;
}

void AppendGrowing(std::string* buffer, std::string_view chunk) {
  size_t needed = buffer->size() + chunk.size();
  if (needed > buffer->capacity()) {
    size_t grown = buffer->capacity() + kGrowStep;
    buffer->reserve(grown >= needed ? grown : needed + 1024);
  }
  buffer->append(chunk);
}

Pop3RetrieveStream::Pop3RetrieveStream(LONG listedSize, bool headerOnly) {
  buffer_.reserve(ReceiveBufferCapacity(listedSize, headerOnly));
}

void Pop3RetrieveStream::Feed(std::string_view chunk, Step* step) {
  *step = Step();
  if (ended_) return;
  size_t fresh = buffer_.size();
  AppendGrowing(&buffer_, chunk);
  NoteLastLineFeed(fresh);
  if (!StatusComplete()) {
    size_t lf = buffer_.find('\n', fresh);
    if (lf == std::string::npos) return;
    statusEnd_ = lf + 1;
    scanFrom_ = statusEnd_;
    reported_ = statusEnd_;
    step->statusCompleted = true;
  }
  CheckEnd();
  // Until the end is seen, bytes that may begin the terminator line are held
  // back from the step so that no terminator byte is reported as data.
  size_t deliverable = ended_ ? dataEnd_ : buffer_.size();
  if (!ended_) {
    size_t lastLf = lastLf_;
    if (lastLf != std::string::npos && lastLf + 1 >= statusEnd_ && buffer_.size() - (lastLf + 1) < 3 &&
        (lastLf + 1 == buffer_.size() || buffer_[lastLf + 1] == '.'))
      deliverable = lastLf + 1;
  }
  if (deliverable > reported_) {
    step->data = std::string_view(buffer_).substr(reported_, deliverable - reported_);
    reported_ = deliverable;
  }
  step->ended = ended_;
}

// Looks for a line feed only among the bytes from fresh on: a long line
// without one must not make every chunk scan the whole buffer again.
void Pop3RetrieveStream::NoteLastLineFeed(size_t fresh) {
  size_t lf = std::string_view(buffer_).substr(fresh).rfind('\n');
  if (lf != std::string_view::npos) lastLf_ = fresh + lf;
}

// The terminator is a line holding only "." that starts the data or follows
// a line break; looked for only from where the last scan stopped.
void Pop3RetrieveStream::CheckEnd() {
  std::string_view all(buffer_);
  for (;;) {
    size_t at = all.find(".\r\n", scanFrom_);
    if (at == std::string_view::npos) {
      scanFrom_ = std::max(scanFrom_, all.size() >= 2 ? all.size() - 2 : size_t{0});
      return;
    }
    if (at == statusEnd_ || all[at - 1] == '\n') {
      ended_ = true;
      dataEnd_ = at;
      return;
    }
    scanFrom_ = at + 1;
  }
}

std::string_view Pop3RetrieveStream::StatusLine() const {
  return StatusComplete() ? std::string_view(buffer_).substr(0, statusEnd_) : std::string_view();
}

std::string_view Pop3RetrieveStream::Surplus() const {
  return ended_ ? std::string_view(buffer_).substr(dataEnd_ + 3) : std::string_view();
}

std::string Pop3RetrieveStream::TakeMessage() {
  if (!StatusComplete()) return {};
  size_t end = ended_ ? dataEnd_ : buffer_.size();
  return buffer_.substr(statusEnd_, end - statusEnd_);
}

size_t Pop3RetrieveStream::DataLength() const {
  if (!StatusComplete()) return 0;
  return (ended_ ? dataEnd_ : buffer_.size()) - statusEnd_;
}

std::string UnstuffDots(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  bool lineStart = true;
  for (size_t i = 0; i < data.size(); ++i) {
    if (lineStart && data[i] == '.' && i + 1 < data.size() && data[i + 1] == '.') ++i;
    out.push_back(data[i]);
    lineStart = data[i] == '\n';
  }
  return out;
}

bool HasStuffedDots(std::string_view data) {
  return data.substr(0, 2) == ".." || data.find("\n..") != std::string_view::npos;
}

}  // namespace qp::client
