/*
 * Splits the reply to a UID FETCH, arriving in chunks of any size, into message bodies and the
 * lines around them. Feed alternates between two states: outside a literal it gathers bytes until
 * a line is whole and lets TakeLine judge it; a line that announces a literal switches it to
 * taking that many bytes. Inside a body the caller may instead receive straight into the place
 * LiteralWindow gives and report the count to LiteralReceived. The tagged line or a fault ends the
 * parsing.
 */
#include "client/imap_retrieve.h"

#include <algorithm>

#include "client/imap_listing.h"
#include "client/pop3_retrieve.h"
#include "client/reply_reader.h"
#include "platform/net/winsock_errors.h"

namespace qp::client {
namespace {

constexpr DWORD kInvalidData = 13;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool ContainsNoCase(std::string_view text, std::string_view word) {
  return FindAsciiNoCase(text, word) != std::string_view::npos;
}

}  // namespace

bool LineHasTag(std::string_view line, std::string_view tag) {
  if (tag.empty() || line.size() < tag.size()) return false;
  for (size_t i = 0; i < tag.size(); ++i)
    if (Upper(line[i]) != Upper(tag[i])) return false;
  return true;
}

// For "* 1 FETCH (BODY[] {342}\r\n" the end is stripped down to "{342" and the digits give 342.
// size is written on success only; tooLarge tells a number out of range from a line without a
// marker.
bool ParseLiteralMarker(std::string_view line, size_t* size, bool* tooLarge) {
  *tooLarge = false;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty() || line.back() != '}') return false;
  line.remove_suffix(1);
  if (!line.empty() && line.back() == '+') line.remove_suffix(1);
  size_t open = line.rfind('{');
  if (open == std::string_view::npos || open + 1 == line.size()) return false;
  uint64_t value = 0;
  for (size_t i = open + 1; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(line[i] - '0');
    // Checked after each digit, so value cannot overflow its 64 bits: 2147483647 passes,
    // 2147483648 does not.
    if (value > 0x7FFFFFFF) {
      *tooLarge = true;
      return false;
    }
  }
  *size = static_cast<size_t>(value);
  return true;
}

std::string FetchLineUid(std::string_view line) {
  size_t at = FindAsciiNoCase(line, "UID ");
  // "UID" must stand as a word: not the tail of another item name.
  while (at != std::string_view::npos && at > 0 && line[at - 1] != ' ' && line[at - 1] != '(') {
    size_t next = FindAsciiNoCase(line.substr(at + 1), "UID ");
    at = next == std::string_view::npos ? next : at + 1 + next;
  }
  if (at == std::string_view::npos) return {};
  size_t start = at + 4;
  size_t end = start;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  return std::string(line.substr(start, end - start));
}

bool ImapFetchReader::Feed(std::string_view chunk, Step* step) {
  *step = Step();
  if (fault_) return false;
  while (!chunk.empty() && !ended_) {
    if (inLiteral_) {
      size_t take = std::min(literalLeft_, chunk.size());
      // Bytes of a scratch literal are dropped; TakeLine has counted them already.
      if (!scratch_) TakeLiteral(chunk.substr(0, take), step);
      literalLeft_ -= take;
      chunk.remove_prefix(take);
      inLiteral_ = literalLeft_ > 0;
      continue;
    }
    // A line may begin another message, which moves the bodies: the data
    // must not point into them then.
    if (!step->data.empty() && step->joined.empty()) {
      step->joined.assign(step->data);
      step->data = step->joined;
    }
    size_t lf = chunk.find('\n');
    size_t take = lf == std::string_view::npos ? chunk.size() : lf + 1;
    // Counted as the bytes arrive, not per finished line, so a line that never ends still runs
    // into the limit.
    if (!CountOutside(take)) return false;
    pending_.append(chunk.substr(0, take));
    chunk.remove_prefix(take);
    if (lf == std::string_view::npos) break;
    std::string line = std::move(pending_);
    pending_.clear();
    if (!TakeLine(line)) return false;
    step->lines.push_back(std::move(line));
  }
  // What follows the tagged line is not parsed; pending_, emptied above, now serves as Surplus().
  if (ended_) pending_.append(chunk);
  step->ended = ended_;
  return true;
}

size_t ImapFetchReader::LiteralWindow(size_t maxBytes, char** at) {
  if (!inLiteral_ || scratch_ || ended_ || fault_ || !pending_.empty()) return 0;
  DownloadBlock& body = messages_.back().bytes;
  // Reserved for the whole literal when it was announced, unless that
  // passed the message bound.
  if (body.Room() == 0) body.Grow(std::min(literalLeft_, maxBytes));
  size_t count = std::min({literalLeft_, maxBytes, body.Room()});
  *at = body.Window(count);
  return count;
}

// Call only after LiteralWindow returned a non-zero size, with count no larger than that: neither
// is checked here.
void ImapFetchReader::LiteralReceived(size_t count, Step* step) {
  *step = Step();
  DownloadBlock& body = messages_.back().bytes;
  body.Commit(count);
  step->data = body.View().substr(body.size() - count);
  literalLeft_ -= count;
  inLiteral_ = literalLeft_ > 0;
}

void ImapFetchReader::TakeLiteral(std::string_view bytes, Step* step) {
  DownloadBlock& body = messages_.back().bytes;
  body.Append(bytes);  // reserved for the whole literal when it was announced
  std::string_view fresh = body.View().substr(body.size() - bytes.size());
  if (step->data.empty()) {
    step->data = fresh;
    return;
  }
  // The first share is copied before the second is added, and data is set anew because appending
  // can move the bytes of joined.
  if (step->joined.empty()) step->joined.assign(step->data);
  step->joined.append(fresh);
  step->data = step->joined;
}

bool ImapFetchReader::CountOutside(size_t bytes) {
  outside_ += bytes;
  if (outside_ <= ReplyLimit()) return true;
  fault_ = net::WSAEMSGSIZE;
  return false;
}

// One whole line outside literals.
bool ImapFetchReader::TakeLine(std::string_view line) {
  if (LineHasTag(line, tag_)) {
    tagged_.assign(line);
    ended_ = true;
    return true;
  }
  size_t size = 0;
  bool tooLarge = false;
  bool literal = ParseLiteralMarker(line, &size, &tooLarge);
  // A literal is a body only on the line that opens a FETCH response. A further literal in the
  // same response follows a line without "* ", so it is scratch and counts toward the reply limit.
  scratch_ = !(line.substr(0, 2) == "* " && ContainsNoCase(line, " FETCH "));
  if (tooLarge) {
    fault_ = scratch_ ? net::WSAEMSGSIZE : kInvalidData;
    return false;
  }
  if (!literal) return true;  // an untagged line of its own, or a closing line
  // Any other literal counts as reply bytes, refused before it is read.
  if (scratch_ && !CountOutside(size)) return false;
  if (!scratch_) {
    messages_.push_back(FetchedMessage{FetchLineUid(line), DownloadBlock(bodies_)});
    // One byte more: the Mail keeps a zero behind the message it takes over.
    messages_.back().bytes.Reserve(std::min(size, MessageLimit()) + 1);
    literalSize_ = size;
  }
  literalLeft_ = size;
  // A "{0}" brings no bytes: for a body, the message stays in messages_ empty, and the next byte
  // begins a line.
  inLiteral_ = size > 0;
  return true;
}

}  // namespace qp::client
