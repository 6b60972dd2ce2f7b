// The body level of a Mail: the part tree over the raw bytes, the choice of
// the text and HTML bodies, and the attachments made of the other leaves.
#include "message/mime_parse.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/byte_variant.h"
#include "base/charsets.h"
#include "base/header_fields.h"
#include "base/html_text.h"
#include "base/string_helpers.h"
#include "frame/companion.h"
#include "message/header_parse.h"
#include "message/mail.h"

using qp::message::AttachmentRange;
using qp::message::MimePartNode;
using qp::message::PartList;

namespace qp::message {

namespace {

constexpr size_t kMaxDelimiter = 1024;

// A text shorter than the prefix differs at its closing zero, so no length test is needed.
bool StartsNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The first character of the blank line that ends the header, within count
// bytes; the same lines as FindHeaderEnd, never read beyond the range.
const char* BoundedHeaderEnd(const char* text, size_t count) {
  // Goes from one line feed to the next. left counts the bytes from that line feed to the end,
  // itself included, so lf[1] may be read when left > 1 and lf[2] when left > 2.
  for (const char* lf = static_cast<const char*>(std::memchr(text, '\n', count)); lf;) {
    const size_t left = count - static_cast<size_t>(lf - text);
    if (left > 1 && lf[1] == '\n') return lf + 1;
    // The result points behind the first line feed, so the header keeps the break of its last line
    // and loses the blank one: "A: b\r\n\r\nx" gives "A: b\r\n".
    if (left > 2 && lf[1] == '\r' && lf[2] == '\n') return lf + 1;
    lf = left > 1 ? static_cast<const char*>(std::memchr(lf + 1, '\n', left - 1)) : nullptr;
  }
  return nullptr;
}

std::string FirstField(const std::string& header, const char* name) {
  std::string value;
  GetHeaderField(header.c_str(), name, value);
  return value;
}

}  // namespace

std::string ExtractHeaderBlock(DWORD count, const char* text) {
  if (!count || !text) return {};
  if (const char* end = BoundedHeaderEnd(text, count)) return std::string(text, end);
  // Without a blank line the whole range counts as header, up to its first zero byte.
  return std::string(text, strnlen(text, count));
}

// Raises end to the furthest byte reached by the node or anything below it; the caller sets the
// starting value. The sum is made in 64 bits because offset plus length could wrap in 32.
void PartTreeEnd(const MimePartNode& node, int64_t& end) {
  end = std::max<int64_t>(end, int64_t{node.offset} + node.length);
  for (const auto& child : node.children) PartTreeEnd(*child, end);
}

// The tests run from strong to weak signs: the disposition, then a name on the type, then the type
// itself. What is neither multipart nor text/plain nor text/html counts as an attachment only with
// a Content-ID or Content-Location, so a bare image/png without these gives false.
bool IsAttachmentPart(const char* header) {
  if (!header) return true;
  std::string disposition;
  GetHeaderField(header, "Content-Disposition", disposition);
  TrimChars(disposition, " \r\n\t");
  if (StartsNoCase(disposition, "attachment")) return true;
  std::string type;
  std::string main;
  if (GetHeaderField(header, "Content-Type", type)) {
    std::string name;
    // A name outweighs the type: even text/plain or a multipart becomes an attachment with one.
    if (GetHeaderParameter(type.c_str(), "name", name) && !name.empty()) return true;
    GetHeaderMainValue(type.c_str(), main);
    TrimChars(main, " \r\n\t");
    if (StartsNoCase(main, "multipart")) return false;
  }
  if (strcasecmp(main.c_str(), "text/plain") == 0 || strcasecmp(main.c_str(), "text/html") == 0) return false;
  std::string id;
  return GetHeaderField(header, "Content-ID", id) || GetHeaderField(header, "Content-Location", id);
}

}  // namespace qp::message

namespace {

using qp::message::StartsNoCase;

// Tests for delimiters in one range of the message; positions are offsets from start. The
// delimiter is held by reference, so the string must outlive the scan.
class BoundaryScan {
 public:
  BoundaryScan(const char* start, size_t end, const std::string& delimiter)
      : start_(start), end_(end), delimiter_(delimiter) {}

  // A boundary line: the delimiter (any case) and then TAB, LF, CR, blank
  // or "-", all within the range.
  bool At(size_t k) const {
    const size_t n = delimiter_.size();
    if (k + n >= end_) return false;
    if (strncasecmp(start_ + k, delimiter_.c_str(), n) != 0) return false;
    // strchr also finds the closing zero of its set, so a zero byte behind the delimiter has to be
    // ruled out separately.
    return std::strchr("\t\n\r -", start_[k + n]) != nullptr && start_[k + n] != '\0';
  }
  bool StartsWithDelimiter(size_t k) const {
    return k + delimiter_.size() <= end_ && strncasecmp(start_ + k, delimiter_.c_str(), delimiter_.size()) == 0;
  }
  bool Closing(size_t k) const {
    // Looks only at the two characters behind the delimiter and relies on the caller having
    // matched the delimiter at k.
    const size_t n = delimiter_.size();
    return k + n + 1 < end_ && start_[k + n] == '-' && start_[k + n + 1] == '-';
  }
  // The next "-" at or after i; end when none.
  size_t NextDash(size_t i) const {
    if (i >= end_) return end_;
    const void* dash = std::memchr(start_ + i, '-', end_ - i);
    return dash ? static_cast<size_t>(static_cast<const char*>(dash) - start_) : end_;
  }

 private:
  const char* start_;
  size_t end_;
  const std::string& delimiter_;
};

std::string ContentTypeOf(const std::string& header) {
  std::string type;
  qp::message::CollectHeaderLines(header.c_str(), "Content-Type", type);
  return type;
}

}  // namespace

// Returns a node with the parts of the range as children. A range that is no multipart gives a
// bare wrapper around one leaf covering it, so the caller finds a child to choose from there too.
// Offsets stored in nodes count from the start of the raw message, while the scan below counts
// from start, which must therefore point into the raw text.
std::unique_ptr<MimePartNode> CMail::BuildPartTree(DWORD length, const char* start, int depth) {
  auto node = std::make_unique<MimePartNode>();
  const DWORD position = static_cast<DWORD>(start - RawText());
  const std::string header = qp::message::ExtractHeaderBlock(length, start);
  const std::string type = ContentTypeOf(header);
  std::string boundary;
  GetHeaderParameter(type.c_str(), "boundary", boundary);
  // At the depth limit a multipart is kept whole as a leaf, which bounds the recursion for deeply
  // nested messages.
  if (!StartsNoCase(type, "multipart") || boundary.empty() || depth >= qp::message::kMaxPartDepth) {
    auto leaf = std::make_unique<MimePartNode>();
    leaf->offset = position;
    leaf->length = length;
    leaf->header = header;
    node->children.push_back(std::move(leaf));
    return node;
  }
  // Set by a multipart/alternative at any level that is split; nested calls share the flag, and
  // ParseBody clears it before the outermost call.
  if (StartsNoCase(type, "multipart/alternative")) m_HasAlternativeBody = true;
  node->header = header;
  node->offset = position;
  std::string delimiter = "--" + boundary;
  if (delimiter.size() > 1024) delimiter.resize(1024);
  const size_t end = length;
  const BoundaryScan scan(start, end, delimiter);
  // open says that a part has begun at partStart and still lacks its end; found says that some
  // boundary line was seen at all, which decides the fallback behind the loop.
  bool open = false;
  bool found = false;
  size_t partStart = 0;
  // A part runs from the first dash of its own boundary line up to the first dash of the next, so
  // its header block begins with the delimiter line.
  const auto partNode = [&](size_t from, size_t to) {
    auto part = std::make_unique<MimePartNode>();
    part->offset = position + static_cast<DWORD>(from);
    part->length = static_cast<DWORD>(to - from);
    part->header = qp::message::ExtractHeaderBlock(part->length, start + from);
    return part;
  };
  // The same depth limit as at the top of the function, tested one level ahead: a multipart too
  // deep to split is stored as an ordinary part instead of being wrapped by another call.
  const auto nestedMultipart = [&](const std::string& partHeader) {
    return StartsNoCase(ContentTypeOf(partHeader), "multipart") && depth + 1 < qp::message::kMaxPartDepth;
  };
  // Starts behind the header, so the boundary parameter in the Content-Type is not searched. The
  // text before the first boundary line belongs to no part.
  for (size_t i = header.size() < end ? header.size() : end; i < end;) {
    const size_t k = scan.NextDash(i);
    if (k >= end) break;
    if (!scan.At(k)) {
      i = k + 1;
      continue;
    }
    if (!open) {
      open = found = true;
      partStart = k;
      i = k + 1;
      continue;
    }
    size_t b = k;
    auto part = partNode(partStart, b);
    if (!nestedMultipart(part->header)) {
      std::string trimmed = part->header;
      if (!TrimChars(trimmed, " \r\n\t").empty()) node->children.push_back(std::move(part));
    } else {
      // The nested call gets everything up to the end of this range, not just the piece up to b,
      // and finds its own end by its own delimiter.
      auto nested = BuildPartTree(static_cast<DWORD>(end - partStart), start + partStart, depth + 1);
      int64_t extent = 0;
      qp::message::PartTreeEnd(*nested, extent);
      node->children.push_back(std::move(nested));
      // The extent counts from the start of the message and b from the start of this range. With
      // position 200, extent 900 and b 500, relative is 700, so the nested part reached 200 bytes
      // past this line.
      const int64_t relative = extent - position;
      if (relative > static_cast<int64_t>(b)) {
        // The nested scan ran past this line (the outer delimiter is a prefix
        // of the inner one): go on behind the nested part's end.
        if (relative < static_cast<int64_t>(end)) {
          // A closed nested part ends where its closing line begins. Skipping line breaks and then
          // the rest of that line puts b at the start of the following line; with no further line
          // feed b stays where it is.
          b = static_cast<size_t>(relative);
          while (b < end && (start[b] == '\r' || start[b] == '\n')) ++b;
          if (const void* lf = b < end ? std::memchr(start + b, '\n', end - b) : nullptr) {
            b = static_cast<size_t>(static_cast<const char*>(lf) - start) + 1;
          }
        } else {
          b = end;
        }
      }
    }
    // The part is stored; another one opens below only when b stands on a delimiter that is not
    // the closing one.
    open = false;
    if (b >= end) break;
    // b still equals k, where the delimiter was just matched, unless the nested part moved it, so
    // this test can fail only after such a jump.
    if (!scan.StartsWithDelimiter(b)) {
      i = k + 1;
      continue;
    }
    // Text behind the closing line is left out of the tree.
    if (scan.Closing(b)) return node;
    open = true;
    partStart = b;
    i = b + 1;
  }
  // The last part was never closed, as in a truncated message; it takes everything up to the end
  // of the range.
  if (open) {
    auto part = partNode(partStart, end);
    if (nestedMultipart(part->header)) {
      part = BuildPartTree(static_cast<DWORD>(end - partStart), start + partStart, depth + 1);
    }
    node->children.push_back(std::move(part));
  } else if (!found) {
    // The type says multipart, but no boundary line was found. The whole range becomes one part
    // with its type replaced by text/plain, so that the choice of bodies sees readable text; the
    // node keeps the original header.
    auto whole = std::make_unique<MimePartNode>();
    whole->offset = position;
    whole->length = length;
    whole->header = header;
    RemoveHeaderField("Content-Type", whole->header, false);
    AppendHeaderField("Content-Type", "text/plain", whole->header);
    node->children.push_back(std::move(whole));
  }
  return node;
}

void CMail::TakeText(MimePartNode& part, bool keepHeader) {
  m_TextBody = DecodePartContent(part.offset, part.length, part.header, false);
  // Left alone when an HTML part has already supplied the header and the text is merely added to
  // it.
  if (keepHeader) m_BodyHeaderText = part.header;
  part.consumed = true;
  m_HasText = true;
}

void CMail::TakeHtml(MimePartNode& part, bool keepHeader) {
  m_HtmlBody = DecodePartContent(part.offset, part.length, part.header, m_DetectHtmlCharset);
  if (keepHeader) m_BodyHeaderText = part.header;
  part.consumed = true;
  m_HasHtml = true;
}

// Walks down from the root to the level that holds the bodies. The first child that is no
// attachment, or else the last child, leads: a multipart is entered, a plain text is tried
// together with a multipart behind it, and anything else goes to SelectBodiesFromParts.
void CMail::SelectBodies(MimePartNode* node) {
  if (!node || node->children.empty()) {
    // -1 means not yet set, so calls for nested levels leave the value of the outermost one alone.
    if (m_FirstPartOffset == -1) m_FirstPartOffset = 0;
    return;
  }
  if (m_FirstPartOffset == -1) m_FirstPartOffset = static_cast<LONG>(node->children.front()->offset);
  MimePartNode* s = node->children.back().get();
  for (const auto& child : node->children) {
    if (!qp::message::IsAttachmentPart(child->header.c_str())) {
      s = child.get();
      break;
    }
  }
  const std::string sType = qp::message::FirstField(s->header, "Content-Type");
  if (StartsNoCase(sType, "multipart")) return SelectBodies(s);
  m_TextBody.clear();
  const bool plain = StartsNoCase(sType, "text/plain") || strcasecmp(sType.c_str(), "text") == 0;
  if (plain && node->children.size() >= 2) {
    const std::string nType = qp::message::FirstField(node->header, "Content-Type");
    for (size_t i = 1; i < node->children.size(); ++i) {
      MimePartNode& c = *node->children[i];
      const std::string cType = qp::message::FirstField(c.header, "Content-Type");
      // A direct HTML sibling, or a multipart/mixed around the text, needs no pairing with a
      // nested multipart; the walk in list order below decides.
      if (StartsNoCase(cType, "text/htm") || StartsNoCase(nType, "multipart/mixed")) break;
      if (!StartsNoCase(cType, "multipart/alternative") && !StartsNoCase(cType, "multipart/related") &&
          !StartsNoCase(cType, "multipart/mixed")) {
        continue;
      }
      // May fill the text, the HTML, both or neither from the nested parts; the flags tested next
      // tell which.
      if (!c.children.empty()) SelectBodiesFromParts(c.children);
      if (m_HasHtml && m_HasText) return;
      if (m_HasHtml) {
        TakeText(*s, false);
        return;
      }
      if (m_HasText) {
        TakeText(*s, true);
        // The text in front has replaced the one decoded from the nested parts, so their marks are
        // cleared and that inner text ends up among the attachments.
        for (auto& inner : c.children) inner->consumed = false;
        return;
      }
      if (!c.children.empty() &&
          StartsNoCase(qp::message::FirstField(c.children.front()->header, "Content-Type"), "text/htm")) {
        TakeText(*s, true);
        // The child is not marked as consumed, so it is the HTML body and stays in the attachment
        // ranges as well.
        m_HasHtml = true;
        const MimePartNode& first = *c.children.front();
        m_HtmlBody = DecodePartContent(first.offset, first.length, first.header, m_DetectHtmlCharset);
        return;
      }
    }
  }
  SelectBodiesFromParts(node->children);
}

// Takes at most one text and one HTML from the list, attachments skipped. HTML ends the walk;
// after a text only the next candidate is looked at, and it is taken only if it is HTML.
void CMail::SelectBodiesFromParts(PartList& list) {
  bool tookText = false;
  for (size_t i = 0; i < list.size(); ++i) {
    MimePartNode& p = *list[i];
    if (qp::message::IsAttachmentPart(p.header.c_str())) continue;
    if (m_HasHtml) return;
    const std::string type = qp::message::FirstField(p.header, "Content-Type");
    if (i == 0 && StartsNoCase(type, "multipart")) return SelectBodiesFromParts(p.children);
    std::string charset;
    GetHeaderParameter(type.c_str(), "charset", charset);
    // Set before the part is decoded, and kept afterwards: the last known charset met here is the
    // code page MakeAttachments passes on. An absent or unknown charset changes nothing.
    if (const UINT codePage = charset.empty() ? 0 : CharsetToCodePage(charset.c_str())) m_CodePage = codePage;
    if (StartsNoCase(type, "text/htm") || StartsNoCase(type, "htm")) {
      TakeHtml(p, true);
      return;
    }
    if (tookText) return;
    if (StartsNoCase(type, "text/plain") || strcasecmp(type.c_str(), "text") == 0 || type.empty()) {
      TakeText(p, true);
      tookText = true;
      continue;
    }
    return;
  }
}

void CMail::CollectAttachmentRanges(PartList& list) {
  for (auto& node : list) {
    if (!node->children.empty()) {
      CollectAttachmentRanges(node->children);
    } else if (!node->consumed) {
      // Moving the header empties it in the tree, so this must run after the bodies are selected,
      // which reads those headers.
      m_Ranges.push_back({node->offset, node->length, std::move(node->header)});
    }
  }
}

// Takes the first suitable text or HTML leaf as the body and removes its range, so that it does
// not become an attachment as well. The function returns right after erasing, because the iterator
// is then invalid.
void CMail::ParseSinglePart() {
  for (auto it = m_Ranges.begin(); it != m_Ranges.end(); ++it) {
    const std::string type = qp::message::FirstField(it->header, "Content-Type");
    std::string disposition = qp::message::FirstField(it->header, "Content-Disposition");
    if (StartsNoCase(disposition, "attachment")) continue;
    if (StartsNoCase(type, "text/plain")) {
      m_TextBody = DecodePartContent(it->offset, it->length, it->header, false);
      m_HasText = true;
      m_Ranges.erase(it);
      return;
    }
    if (StartsNoCase(type, "text/html")) {
      m_HtmlBody = DecodePartContent(it->offset, it->length, it->header, m_DetectHtmlCharset);
      m_HasHtml = true;
      m_Ranges.erase(it);
      return;
    }
  }
}

void CMail::MakeAttachments() {
  LONG index = 0;
  for (const AttachmentRange& range : m_Ranges) {
    // Counted before the tests, so a skipped range still uses up its number and the later
    // attachments keep their place in the list of ranges.
    const LONG position = index++;
    // Drops empty ranges and those reaching past the raw bytes. The sum is made in 64 bits so that
    // a large offset cannot wrap and pass the test.
    if (range.length < 1 || uint64_t{range.offset} + range.length > m_RawLength) continue;
    qp::frame::ComPtr<IAttachment> attachment;
    if (FAILED(qp::frame::CreateCompanion(CLSID_Attachment, IID_IAttachment, attachment.put())) || !attachment) {
      continue;
    }
    VARIANT bytes;
    VariantInit(&bytes);
    if (!BytesToVariant(m_Raw.get() + range.offset, static_cast<LONG>(range.length), &bytes)) continue;
    const HRESULT hr =
        attachment->Init(bytes, static_cast<LONG>(m_CodePage), static_cast<LONG>(range.offset), position);
    // The variant is released whether or not Init succeeded; the result is looked at afterwards,
    // and a failed attachment is left out without stopping the others.
    VariantClear(&bytes);
    if (SUCCEEDED(hr)) m_Attachments.push_back(std::move(attachment));
  }
  m_Ranges.clear();
}

// Runs the whole body level once; m_BodyParsed turns later calls away. Headers come first, then
// the tree, the bodies, the leftover ranges and the attachments. Node offsets refer to the raw
// buffer, so that buffer must not change between building the tree and making the attachments.
void CMail::ParseBody() {
  ParseHeaders();
  if (!m_Raw || !m_RawLength || m_BodyParsed) return;
  if (!m_WholeLoaded && !m_FileName.empty()) {
    // The headers were read before the rest of the message was loaded; clearing the flag has them
    // read again from the new bytes, and the buffer is then tested once more.
    m_HeadersParsed = false;
    LoadLateBody();
    ParseHeaders();
    if (!m_Raw || !m_RawLength) return;
  }
  std::string mimeVersion;
  if (!GetHeaderField(m_HeaderBlock.c_str(), "MIME-Version", mimeVersion)) {
    // Tried only without a MIME-Version field. When it reports a conversion, the headers are read
    // anew before the tree is built.
    if (UuToMime()) {
      m_HeadersParsed = false;
      ParseHeaders();
    }
  }
  m_BodyHeaders.Reset();
  m_Attachments.clear();
  m_BodyParsed = true;
  ++m_BodyRuns;
  m_HasAlternativeBody = false;
  std::unique_ptr<MimePartNode> root = BuildPartTree(m_RawLength, RawText(), 0);
  m_HasText = false;
  m_HasHtml = false;
  m_FirstPartOffset = -1;
  SelectBodies(root.get());
  CollectAttachmentRanges(root->children);
  // The ranges now hold the offsets, lengths and headers still needed, so the tree can go.
  root.reset();
  if (!m_HasText && !m_HasHtml && !StartsNoCase(HeaderField("Content-Type"), "multipart/")) ParseSinglePart();
  // Taken before the conversions below, so it tells what the message itself held: HTML alone gives
  // 2, although a text is then made from it.
  m_OriginalBodyFormat = (m_HasText ? 1 : 0) + (m_HasHtml ? 2 : 0);
  if (m_TextBody.empty() && !m_HtmlBody.empty()) m_TextBody = HtmlToText(m_HtmlBody.c_str());
  if (m_HtmlBody.empty() && !m_TextBody.empty()) m_HtmlBody = TextToHtml(m_TextBody.c_str());
  // Comes last because selecting the bodies may still change m_CodePage, and ParseSinglePart may
  // still remove a range.
  MakeAttachments();
}
