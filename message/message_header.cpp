#include "message/message_header.h"

#include <strings.h>

#include <cstring>

#include "base/charsets.h"
#include "base/header_addresses.h"
#include "base/header_fields.h"
#include "base/header_words.h"
#include "base/string_helpers.h"
#include "platform/sys/codepage.h"

namespace qp::message {

namespace {

std::string Trim(std::string text, const char* set) {
  TrimChars(text, set);
  return text;
}

bool StartsWith(const std::string& text, char c) { return !text.empty() && text.front() == c; }

HeaderRole RoleOf(std::string_view name) {
  static const struct {
    const char* name;
    HeaderRole role;
  } kRoles[] = {{"from", HeaderRole::kFrom}, {"reply-to", HeaderRole::kReplyTo}, {"to", HeaderRole::kTo},
                {"cc", HeaderRole::kCc},     {"bcc", HeaderRole::kBcc},          {"subject", HeaderRole::kSubject}};
  for (const auto& row : kRoles) {
    if (name.size() == std::strlen(row.name) && strncasecmp(name.data(), row.name, name.size()) == 0) return row.role;
  }
  return HeaderRole::kOther;
}

unsigned CharsetCodePage(std::string_view block, unsigned codePage) {
  std::string_view type;
  FindHeaderField(block, "Content-Type", type);
  std::string charset;
  GetHeaderParameter(std::string(type).c_str(), "charset", charset);
  if (charset.empty()) return codePage;
  const unsigned named = CharsetToCodePage(charset.c_str());
  return named ? named : qp::sys::GetACP();
}

}  // namespace

MessageHeader ReadMessageHeader(std::string_view message, unsigned codePage) {
  MessageHeader header;
  header.block = HeaderBlockOf(message);
  header.itemCodePage = header.codePage = CharsetCodePage(header.block, codePage);
  for (const HeaderFieldView& field : ScanHeaderFields(header.block)) {
    HeaderEntry entry{field, RoleOf(field.name), header.codePage};
    if (entry.role == HeaderRole::kOther) {
      header.entries.push_back(entry);
      continue;
    }
    const std::string value(field.value);
    if (entry.role == HeaderRole::kSubject) {
      header.subject.clear();
      DecodeHeaderWords(value.c_str(), header.subject, header.codePage);
    }
    if (const unsigned last = LastEncodedWordCodePage(value.c_str())) header.codePage = last;
    header.entries.push_back(entry);
  }
  return header;
}

void SplitNameAndAddress(const char* text, std::string& name, std::string& address, unsigned codePage,
                         unsigned* lastCodePage) {
  name.clear();
  address.clear();
  const std::string all = text ? text : "";
  const size_t angle = all.rfind('<');
  if (angle != std::string::npos) {
    name = all.substr(0, angle);
    address = all.substr(angle);
    const size_t close = address.find('>');
    if (close != std::string::npos) {
      const std::string trailer = Trim(address.substr(close + 1), " \t\r\n");
      address.erase(close);
      if (!trailer.empty()) {
        TrimChars(name, " \t\r\n");
        if (!name.empty()) name += ' ';
        name += trailer;
      }
    }
  } else {
    address = all;
    const size_t blank = all.rfind(' ');
    if (blank != std::string::npos) {
      std::string head = all.substr(0, blank);
      std::string tail = all.substr(blank + 1);
      if (StartsWith(tail, '(')) std::swap(head, tail);
      if (tail.find('@') != std::string::npos) {
        address = tail;
        name = head;
      }
    }
  }
  TrimChars(name, " \"\t'");
  if (name.size() > 1 && name[0] == '\\' && name[1] == '"') TrimChars(name, " \"\\");
  if (StartsWith(name, '<') && name.back() == '>') TrimChars(name, " <>\t");
  TrimChars(address, " \"<>");
  std::string decoded;
  UINT last = 0;
  DecodeHeaderWords(name.c_str(), decoded, codePage, &last);
  name = std::move(decoded);
  if (lastCodePage) *lastCodePage = last;
}


Mailbox ReadMailbox(std::string_view text, unsigned codePage) {
  Mailbox box;
  SplitNameAndAddress(std::string(text).c_str(), box.name, box.address, codePage);
  return box;
}

std::vector<Mailbox> ReadMailboxList(std::string_view value, unsigned codePage) {
  std::string list(value);
  TrimChars(list, ",");
  std::vector<std::string> pieces;
  SplitAddressList(list.c_str(), pieces);
  std::vector<Mailbox> boxes;
  boxes.reserve(pieces.size());
  for (const std::string& piece : pieces) boxes.push_back(ReadMailbox(piece, codePage));
  return boxes;
}

unsigned LastEncodedWordCodePage(const char* value) {
  std::string charset;
  for (const char* p = value ? std::strstr(value, "=?") : nullptr; p; p = std::strstr(p + 2, "=?")) {
    const char* end = std::strchr(p + 2, '?');
    if (!end || end == p + 2) break;
    charset.assign(p + 2, end);
  }
  if (charset.empty()) return 0;
  return CharsetToCodePage(charset.c_str());
}

}  // namespace qp::message
