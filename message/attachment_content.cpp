#include "message/attachment_content.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "base/header_fields.h"
#include "base/quoted_printable.h"
#include "base/string_helpers.h"
#include "base/uuencode.h"
#include "message/header_scan.h"

namespace qp::message {

void FreeBytes::operator()(BYTE* p) const { std::free(p); }

namespace {

bool IsUuencoding(const char* encoding) {
  for (const char* name : {"uuencode", "x-uue", "x-uuencode", "uue"}) {
    if (strcasecmp(encoding, name) == 0) return true;
  }
  return false;
}

// Without the one line end that stands before the next boundary line: it
// belongs to the boundary, not to the content.
size_t WithoutBoundaryLineEnd(const char* body, size_t n) {
  if (n >= 2 && body[n - 1] == '\n') {
    --n;
    if (body[n - 1] == '\r') --n;
  }
  return n;
}

bool CopyBody(const char* body, size_t n, OwnedBytes& bytes, DWORD& count) {
  auto* copy = static_cast<BYTE*>(std::malloc(n + 1));
  if (!copy) return false;
  std::memcpy(copy, body, n);
  copy[n] = 0;
  bytes.reset(copy);
  count = static_cast<DWORD>(n);
  return true;
}

std::string TransferEncoding(std::string_view header) {
  std::string encoding;
  GetHeaderField(std::string(header).c_str(), "Content-Transfer-Encoding", encoding);
  TrimChars(encoding, " \r\n\t");
  return encoding;
}

// The header block's length and where the body of a terminated copy of part
// starts: the header's blank line must lie wholly within the part, and no
// zero before it, for the copy's search to stop at the same place; body 0
// when not so.
struct BodyStart {
  size_t header = 0;
  size_t body = 0;
};

BodyStart BodyStartWithin(std::string_view part) {
  const std::string_view header = HeaderBlockOf(part);
  const size_t h = header.size();
  if (h == 0 || h >= part.size() || header[h - 1] != '\n' || std::memchr(part.data(), 0, h + 1)) return {h, 0};
  if (part[h] == '\n') return {h, h + 1};
  return {h, part[h] == '\r' && h + 1 < part.size() && part[h + 1] == '\n' ? h + 2 : 0};
}

// The copy path: the part and its tail joined and terminated.
bool DecodeJoined(std::string_view part, std::string_view tail, bool removeDoubleDot, DecodedBody& out) {
  std::string joined;
  joined.reserve(part.size() + tail.size());
  joined.append(part).append(tail);
  DWORD count = 0;
  const bool ok = DecodePartContent(joined.c_str(), static_cast<DWORD>(joined.size()), removeDoubleDot, out.owned, count);
  out.bytes = {reinterpret_cast<const char*>(out.owned.get()), out.owned ? count : 0};
  return ok && out.owned;
}

// What WithoutBoundaryLineEnd leaves of body followed by tail.
size_t JoinedBodyLength(std::string_view body, std::string_view tail) {
  const size_t n = body.size() + tail.size();
  auto at = [&](size_t k) { return k < body.size() ? body[k] : tail[k - body.size()]; };
  if (n < 2 || at(n - 1) != '\n') return n;
  return at(n - 2) == '\r' ? n - 2 : n - 1;
}

// A decoder's block (or null) becomes the body; ok as the decoder said.
bool KeepDecoded(BYTE* decoded, DWORD count, bool ok, DecodedBody& out) {
  out.owned.reset(decoded);
  out.bytes = {reinterpret_cast<const char*>(decoded), ok && decoded ? count : 0};
  return ok;
}

}  // namespace

bool HeaderEndsWithin(std::string_view part) { return BodyStartWithin(part).body != 0; }

bool DecodePartRange(std::string_view part, std::string_view tail, bool removeDoubleDot, DecodedBody& out) {
  out = {};
  const BodyStart start = BodyStartWithin(part);
  if (!start.body) return DecodeJoined(part, tail, removeDoubleDot, out);
  const std::string encoding = TransferEncoding(part.substr(0, start.header));
  std::string_view body = part.substr(start.body);
  if (strcasecmp(encoding.c_str(), "base64") == 0) {
    // The copy's decoder stops at its first zero; a tail of line ends adds nothing.
    body = body.substr(0, std::min(body.size(), std::string_view(body.data(), body.size()).find('\0')));
    if (body.size() < 3) return DecodeJoined(part, tail, removeDoubleDot, out);
    BYTE* decoded = nullptr;
    DWORD count = 0;
    const bool ok = Base64DecodeSpan(body.data(), body.size(), &decoded, &count);
    return KeepDecoded(decoded, count, ok, out);
  }
  if (strcasecmp(encoding.c_str(), "quoted-printable") == 0) {
    // A line end the decode drops that is partly the tail's needs the copy.
    const size_t length = JoinedBodyLength(body, tail);
    if (length > body.size()) return DecodeJoined(part, tail, removeDoubleDot, out);
    // The decoder never looks past the length: no terminated copy.
    BYTE* decoded = nullptr;
    DWORD count = 0;
    const bool ok = QuotedPrintableDecodeSpan(body.data(), length, &decoded, &count, removeDoubleDot);
    return KeepDecoded(decoded, count, ok, out) && out.owned;
  }
  if (IsUuencoding(encoding.c_str())) return DecodeJoined(part, tail, removeDoubleDot, out);
  // The tail, a line end, is the one line end the content loses.
  out.bytes = tail.empty() ? body.substr(0, WithoutBoundaryLineEnd(body.data(), body.size())) : body;
  return true;
}

bool DecodePartContent(const char* part, DWORD length, bool removeDoubleDot, OwnedBytes& bytes,
                       DWORD& count) {
  bytes.reset();
  count = 0;
  if (!part || length == 0) return false;
  const char* body = FindHeaderEnd(part);
  if (!body) return false;
  const std::string encoding = TransferEncoding(std::string_view(part, static_cast<size_t>(body - part)));
  if (*body == '\r') ++body;
  if (*body == '\n') ++body;
  const size_t bodyLength = WithoutBoundaryLineEnd(body, static_cast<size_t>(part + length - body));
  BYTE* decoded = nullptr;
  bool ok = false;
  if (strcasecmp(encoding.c_str(), "base64") == 0) {
    ok = Base64Decode(body, &decoded, &count);
  } else if (strcasecmp(encoding.c_str(), "quoted-printable") == 0) {
    ok = QuotedPrintableDecodeSpan(body, bodyLength, &decoded, &count, removeDoubleDot);
  } else if (IsUuencoding(encoding.c_str())) {
    ok = UuDecode(body, &decoded, &count);
  } else {
    return CopyBody(body, bodyLength, bytes, count);
  }
  bytes.reset(decoded);
  if (!ok) count = 0;
  return ok;
}

}  // namespace qp::message
