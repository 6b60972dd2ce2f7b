/*
 * Assembles complete replies from chunks that may break anywhere. Each read loop searches its
 * local buffer first and calls Fill only when that is not enough; Fill hands out carry_ before it
 * asks the source. Once a reply is complete, the bytes behind it go back to carry_, and a failed
 * receive puts the received bytes there too, so a later read starts with them. That shared string
 * is what keeps the byte order across the different forms of read.
 */
#include "client/reply_reader.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "client/reply_status.h"
#include "platform/net/winsock_errors.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

// Relaxed order is enough: the limit is a lone number and no other data is published through it.
std::atomic<size_t> g_replyLimit{ReplyReader::kMaxReply};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(line[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (StartsWithNoCase(text.substr(i), needle)) return i;
  }
  return std::string_view::npos;
}

// The size n of an IMAP4 literal announced by "{n}" at the end of the line
// (before its CR LF), else 0; UINT64_MAX when n does not fit 64 bits.
uint64_t LiteralSize(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.size() < 3 || line.back() != '}') return 0;
  size_t open = line.rfind('{');
  if (open == std::string_view::npos || open + 2 > line.size() - 1) return 0;
  uint64_t size = 0;
  for (size_t i = open + 1; i + 1 < line.size(); ++i) {
    char c = line[i];
    if (c < '0' || c > '9') return 0;
    // Checked before the multiplication, so size * 10 + 9 cannot wrap round to a small, acceptable
    // size.
    if (size > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    size = size * 10 + static_cast<uint64_t>(c - '0');
  }
  return size;
}

bool ReplyTooLong() {
  sys::SetLastError(net::WSAEMSGSIZE);
  return false;
}

}  // namespace

size_t ReplyLimit() { return g_replyLimit.load(std::memory_order_relaxed); }

void SetReplyLimitForTest(size_t limit) {
  g_replyLimit.store(limit ? limit : ReplyReader::kMaxReply, std::memory_order_relaxed);
}

bool ReplyReader::ReadReply(bool pop3, const char* tag, Reply* reply) {
  *reply = Reply();
  if (pop3 || !tag || !*tag) return ReadSingleLine(pop3, tag, reply);
  return ReadTagged(tag, false, reply);
}

bool ReplyReader::ReadReplyOrContinuation(bool pop3, const char* tag, Reply* reply) {
  *reply = Reply();
  if (pop3 || !tag || !*tag) return ReadSingleLine(pop3, tag, reply);
  return ReadTagged(tag, true, reply);
}

bool ReplyReader::Fill(std::string* buffer) {
  if (!carry_.empty()) {
    buffer->append(carry_);
    carry_.clear();
    return true;
  }
  return source_.ReceiveChunk(buffer);
}

bool ReplyReader::ReceiveChunk(std::string* chunk) {
  chunk->clear();
  if (Fill(chunk)) return true;
  // Fill only reaches the source when carry_ is empty, so this assignment overwrites nothing.
  carry_ = std::move(*chunk);
  chunk->clear();
  return false;
}

size_t ChunkSource::ReceiveInto(char* buffer, size_t size, std::string* spill) {
  std::string chunk;
  if (!ReceiveChunk(&chunk)) {
    spill->append(chunk);
    return 0;
  }
  size_t n = std::min(size, chunk.size());
  chunk.copy(buffer, n);
  // With size 10 and a chunk of 25 bytes, 10 go to buffer and 15 to spill.
  spill->append(chunk, n, std::string::npos);
  return n;
}

size_t ReplyReader::ReceiveInto(char* buffer, size_t size) {
  if (!carry_.empty()) return TakeCarried(buffer, size);
  // carry_ can serve as the spill because it is empty here; what does not fit is then next in
  // order.
  return source_.ReceiveInto(buffer, size, &carry_);
}

size_t ReplyReader::TakeCarried(char* buffer, size_t count) {
  size_t n = std::min(count, carry_.size());
  carry_.copy(buffer, n);
  carry_.erase(0, n);
  return n;
}

bool ReplyReader::ReadSingleLine(bool pop3, const char* tag, Reply* reply) {
  std::string buffer;
  size_t scanned = 0;
  for (;;) {
    size_t lf = buffer.find('\n', scanned);
    if (lf != std::string::npos) {
      carry_ = buffer.substr(lf + 1);
      buffer.resize(lf + 1);
      reply->status = ReplyStatusWord(pop3, tag, buffer);
      reply->text = std::move(buffer);
      return true;
    }
    if (buffer.size() >= kMaxLineWithoutEnd) {
      sys::SetLastError(net::WSAEMSGSIZE);
      return false;
    }
    // The bytes so far hold no LF, so the next search starts at the new ones.
    scanned = buffer.size();
    if (!Fill(&buffer)) {
      carry_ = std::move(buffer);
      return false;
    }
  }
}

bool ReplyReader::ReadTagged(const char* tag, bool continuation, Reply* reply) {
  const size_t limit = ReplyLimit();
  std::string buffer;
  size_t lineStart = 0;
  uint64_t literalLeft = 0;
  for (;;) {
    for (;;) {
      // Literal bytes are stepped over without looking for LF or the tag, as message data may
      // contain both. With 100 bytes left and 30 in the buffer, lineStart moves to the buffer's
      // end, 70 remain and the loop leaves to fetch more.
      if (literalLeft > 0) {
        uint64_t take = std::min<uint64_t>(literalLeft, buffer.size() - lineStart);
        lineStart += static_cast<size_t>(take);
        literalLeft -= take;
        if (literalLeft > 0) break;
      }
      size_t lf = buffer.find('\n', lineStart);
      if (lf == std::string::npos) break;
      std::string_view line(buffer.data() + lineStart, lf + 1 - lineStart);
      bool tagged = StartsWithNoCase(line, tag);
      if (tagged || (continuation && line[0] == '+')) {
        reply->status = tagged ? ReplyStatusWord(false, tag, line) : "+";
        carry_ = buffer.substr(lf + 1);
        buffer.resize(lf + 1);
        reply->text = std::move(buffer);
        // lineStart is still the start of the completing line, so Data() ends just before it.
        reply->dataLength = lineStart;
        return true;
      }
      literalLeft = LiteralSize(line);
      // Advanced before the limit test, which counts the bytes already used. The min there keeps
      // the unsigned subtraction from wrapping once lineStart is past the limit.
      lineStart = lf + 1;
      // Refused before any of it is read: the reply could not hold it.
      if (literalLeft > limit - std::min(limit, lineStart)) return ReplyTooLong();
    }
    if (buffer.size() > limit) return ReplyTooLong();
    if (!Fill(&buffer)) {
      // The whole reply so far is kept, not just the unfinished line, because the next read parses
      // it again from its start.
      carry_ = std::move(buffer);
      return false;
    }
  }
}

bool ReplyReader::ReadUntil(std::string_view terminator, std::string* text, std::string_view initial) {
  std::string buffer(initial);
  size_t from = 0;
  for (;;) {
    size_t at = FindNoCase(buffer, terminator, from);
    if (at != std::string::npos) {
      size_t end = at + terminator.size();
      // Inserted in front, not assigned: when initial already holds the terminator, Fill has not
      // run and carry_ may still hold later bytes.
      carry_.insert(0, buffer, end, std::string::npos);
      buffer.resize(end);
      *text = std::move(buffer);
      return true;
    }
    // A terminator may be split between chunks, so its length less 1 is searched again: with 5
    // characters and 10 bytes searched, from is 6.
    from = buffer.size() >= terminator.size() ? buffer.size() - terminator.size() + 1 : 0;
    // A server that never sends the terminator is not held in memory for ever.
    if (buffer.size() > ReplyLimit()) {
      text->clear();
      return ReplyTooLong();
    }
    if (!Fill(&buffer)) {
      // The caller's initial text is its own; keep only what was received.
      carry_ = buffer.substr(initial.size());
      text->clear();
      return false;
    }
  }
}

}  // namespace qp::client
