// Fuzz target for the MIME core that Mail is a view over: arbitrary bytes
// go through the header level, the uuencode rewrite, the part tree, the
// body choice and every on-demand decoder (text bodies, body headers,
// attachment content), with no COM runtime in the way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "message/attachment_content.h"
#include "message/header_scan.h"
#include "message/message_header.h"
#include "message/mime_message.h"
#include "message/uu_to_mime.h"

namespace {

using namespace qp::message;

constexpr unsigned kCodePage = 1252;

void ReadHeader(std::string_view message) {
  const MessageHeader header = ReadMessageHeader(message, kCodePage);
  for (const HeaderEntry& entry : header.entries) {
    if (entry.role == HeaderRole::kFrom || entry.role == HeaderRole::kReplyTo) {
      ReadMailbox(entry.field.value, entry.codePage);
    } else if (entry.role == HeaderRole::kTo || entry.role == HeaderRole::kCc || entry.role == HeaderRole::kBcc) {
      ReadMailboxList(entry.field.value, entry.codePage);
    }
  }
}

void Walk(const MimePart& part, size_t size) {
  if (part.offset + part.length > size) __builtin_trap();
  ScanHeaderFields(part.Header());
  for (const MimePart& child : part.children) Walk(child, size);
}

// As an attachment reads its part: a terminated copy of the range.
void DecodeAttachment(std::string_view message, const MimePart& part) {
  const std::string range(message.substr(part.offset, part.length));
  OwnedBytes bytes;
  DWORD count = 0;
  DecodePartContent(range.c_str(), static_cast<DWORD>(range.size()), true, bytes, count);
}

void ReadBodies(std::string_view message, bool detect) {
  MimeMessage mime(message, kCodePage, TextOptions{detect, detect});
  Walk(mime.Tree().Root(), message.size());
  mime.HtmlBody();
  mime.TextBody();
  ScanHeaderFields(mime.BodyHeader());
  for (const MimePart* part : mime.Bodies().attachments) DecodeAttachment(message, *part);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);  // terminated, as a Mail keeps it
  const std::string_view message(bytes);
  ReadHeader(message);
  const std::string rewritten = UuencodedToMime(message);
  if (!rewritten.empty()) ReadHeader(rewritten);
  ReadBodies(rewritten.empty() ? message : std::string_view(rewritten), size % 2 == 1);
  return 0;
}
