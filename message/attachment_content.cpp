#include "message/attachment_content.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "base/header_fields.h"
#include "base/quoted_printable.h"
#include "base/string_helpers.h"
#include "base/uuencode.h"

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
  auto* copy = static_cast<BYTE*>(std::calloc(n + 1, 1));
  if (!copy) return false;
  std::memcpy(copy, body, n);
  bytes.reset(copy);
  count = static_cast<DWORD>(n);
  return true;
}

}  // namespace

bool DecodePartContent(const char* part, DWORD length, bool removeDoubleDot, OwnedBytes& bytes,
                       DWORD& count) {
  bytes.reset();
  count = 0;
  if (!part || length == 0) return false;
  const char* body = FindHeaderEnd(part);
  if (!body) return false;
  std::string encoding;
  GetHeaderField(std::string(part, body).c_str(), "Content-Transfer-Encoding", encoding);
  TrimChars(encoding, " \r\n\t");
  if (*body == '\r') ++body;
  if (*body == '\n') ++body;
  const size_t bodyLength = WithoutBoundaryLineEnd(body, static_cast<size_t>(part + length - body));
  BYTE* decoded = nullptr;
  bool ok = false;
  if (strcasecmp(encoding.c_str(), "base64") == 0) {
    ok = Base64Decode(body, &decoded, &count);
  } else if (strcasecmp(encoding.c_str(), "quoted-printable") == 0) {
    const std::string text(body, bodyLength);
    ok = QuotedPrintableDecode(text.c_str(), &decoded, &count, removeDoubleDot);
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
