/*
 * Reads a message's header block and splits address texts into names and addresses.
 * ReadMessageHeader first settles a code page from the Content-Type charset, then walks the
 * scanned fields in order; encoded words in address and subject fields move the code page for the
 * fields behind them, so the order of the walk matters. ReadMailboxList cuts a raw value into
 * pieces and hands them to ReadMailbox, which takes a piece apart before it decodes the name. The
 * block in the result is a view, so the message text must outlive it.
 */
#include "message/message_header.h"

#include <strings.h>

#include <cstring>

#include "base/charsets.h"
#include "base/header_fields.h"
#include "base/header_words.h"
#include "platform/sys/codepage.h"

namespace qp::message {

namespace {

HeaderRole RoleOf(std::string_view name) {
  static const struct {
    const char* name;
    HeaderRole role;
  } kRoles[] = {{"from", HeaderRole::kFrom}, {"reply-to", HeaderRole::kReplyTo}, {"to", HeaderRole::kTo},
                {"cc", HeaderRole::kCc},     {"bcc", HeaderRole::kBcc},          {"subject", HeaderRole::kSubject}};
  for (const auto& row : kRoles) {
    // The name is a view without a closing zero, so the lengths are compared first; this also
    // keeps "to" from matching a longer name that begins with it.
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
  const unsigned named = CharsetToCodePageCached(charset.c_str());
  return named ? named : qp::sys::GetACP();
}

}  // namespace

MessageHeader ReadMessageHeader(std::string_view message, unsigned codePage) {
  MessageHeader header;
  header.block = HeaderBlockOf(message);
  header.itemCodePage = header.codePage = CharsetCodePage(header.block, codePage);
  const std::vector<HeaderFieldView> fields = ScanHeaderFields(header.block);
  header.entries.reserve(fields.size());
  for (const HeaderFieldView& field : fields) {
    // The entry gets the code page in force before its own encoded words are looked at. With 1252
    // from the Content-Type and a utf-8 word in From, the From entry keeps 1252 and a Subject
    // behind it gets 65001.
    HeaderEntry entry{field, RoleOf(field.name), header.codePage};
    if (entry.role == HeaderRole::kOther) {
      header.entries.push_back(entry);
      continue;
    }
    if (entry.role == HeaderRole::kSubject) header.subject = DecodeHeaderWordsOf(field.value, header.codePage);
    if (field.value.find("=?") != field.value.npos) {
      // A result of 0 leaves the code page as it was, so a word with an unknown charset changes
      // nothing. Fields of role kOther never get here.
      if (const unsigned last = LastEncodedWordCodePage(std::string(field.value).c_str())) header.codePage = last;
    }
    header.entries.push_back(entry);
  }
  return header;
}

namespace {

// As TrimChars does it: a zero byte belongs to every set.
std::string_view TrimView(std::string_view text, const char* set) {
  while (!text.empty() && std::strchr(set, text.front())) text.remove_prefix(1);
  while (!text.empty() && std::strchr(set, text.back())) text.remove_suffix(1);
  return text;
}

// The name and address pieces of «name <address> trailer», «name address»
// or «address (comment)»; a trailer behind the angle brackets joins the
// name, put together in joined.
std::string_view NamePiece(std::string_view all, std::string_view& address, std::string& joined) {
  std::string_view name;
  address = all;
  // The last "<" counts, so an earlier one stays part of the name. The bracket itself stays on the
  // address; ReadMailbox trims it off.
  if (const size_t angle = all.rfind('<'); angle != all.npos) {
    name = all.substr(0, angle);
    address = all.substr(angle);
    const size_t close = address.find('>');
    if (close == address.npos) return name;
    const std::string_view trailer = TrimView(address.substr(close + 1), " \t\r\n");
    address = address.substr(0, close);
    if (trailer.empty()) return name;
    joined = TrimView(name, " \t\r\n");
    if (!joined.empty()) joined += ' ';
    joined += trailer;
    return joined;
  }
  if (const size_t blank = all.rfind(' '); blank != all.npos) {
    std::string_view head = all.substr(0, blank);
    std::string_view tail = all.substr(blank + 1);
    if (!tail.empty() && tail.front() == '(') std::swap(head, tail);
    if (tail.find('@') != tail.npos) {
      address = tail;
      name = head;
    }
  }
  return name;
}

// The pieces of a list cut at "," and ";" outside double quotes, trimmed;
// pieces without an address character are left out.
template <class Each>
void EachListPiece(std::string_view list, Each&& each) {
  const auto keep = [&each](std::string_view piece) {
    piece = TrimView(piece, " ;,\r\n\t");
    // The second trim is a test alone: the piece is passed on with its quotes and brackets, which
    // ReadMailbox still needs.
    if (!TrimView(piece, "\"<>' ").empty()) each(piece);
  };
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '"') quoted = !quoted;
    if ((list[i] == ',' || list[i] == ';') && !quoted) {
      keep(list.substr(start, i - start));
      start = i + 1;
    }
  }
  keep(list.substr(start));
}

std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

Mailbox ReadMailbox(std::string_view text, unsigned codePage) {
  std::string joined;
  std::string_view address;
  std::string_view name = TrimView(NamePiece(UpToZero(text), address, joined), " \"\t'");
  // The first trim takes quotes but no backslashes, so «\"Ann\"» arrives here as «\"Ann\» and
  // needs a second trim to become «Ann».
  if (name.size() > 1 && name[0] == '\\' && name[1] == '"') name = TrimView(name, " \"\\");
  if (!name.empty() && name.front() == '<' && name.back() == '>') name = TrimView(name, " <>\t");
  Mailbox box;
  box.address = TrimView(address, " \"<>");
  // Decoding comes last, so a bracket or quote hidden in an encoded word is not taken for
  // punctuation of the address.
  box.name = DecodeHeaderWordsOf(name, codePage);
  return box;
}

std::vector<Mailbox> ReadMailboxList(std::string_view value, unsigned codePage) {
  std::vector<Mailbox> boxes;
  EachListPiece(UpToZero(TrimView(value, ",")),
                [&](std::string_view piece) { boxes.push_back(ReadMailbox(piece, codePage)); });
  return boxes;
}

unsigned LastEncodedWordCodePage(const char* value) {
  std::string charset;
  for (const char* p = value ? std::strstr(value, "=?") : nullptr; p; p = std::strstr(p + 2, "=?")) {
    const char* end = std::strchr(p + 2, '?');
    // An unfinished word or one with an empty charset ends the search; the charset of the word
    // before it, if any, still counts.
    if (!end || end == p + 2) break;
    charset.assign(p + 2, end);
  }
  if (charset.empty()) return 0;
  return CharsetToCodePageCached(charset.c_str());
}

}  // namespace qp::message
