#include "message/mime_tree.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/header_fields.h"
#include "message/header_scan.h"

namespace qp::message {

namespace {

constexpr size_t kMaxDelimiter = 1024;

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// A zero byte counts as blank, as in the trimming of terminated text.
bool AllBlank(std::string_view text) {
  return text.find_first_not_of(std::string_view(" \r\n\t\0", 5)) == std::string_view::npos;
}

std::string LastContentType(std::string_view header) {
  std::string_view value;
  FindLastHeaderField(header, "Content-Type", value);
  return std::string(value);
}

std::string Parameter(const std::string& value, const char* name) {
  std::string found;
  GetHeaderParameter(value.c_str(), name, found);
  return found;
}

// The fields a part is read by, from one walk of its header block that sees
// the lines FindHeaderField and FindLastHeaderField see: up to the first zero
// byte and the first line that starts with CR or LF, continuation lines
// skipped.
struct FieldWalk {
  std::string_view type;  // the first Content-Type
  std::string_view lastType;
  std::string_view disposition;
  std::string_view encoding;
  bool hasType = false;
  bool hasDisposition = false;
  bool hasEncoding = false;
  bool hasId = false;
  bool hasLocation = false;
};

bool LineIsField(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' && StartsNoCase(line, name);
}

// The value of the field on the line that starts text, known to be called name.
std::string_view ValueHere(std::string_view text, std::string_view name) {
  std::string_view value;
  FindHeaderField(text, name, value);
  return value;
}

void TakeField(std::string_view text, FieldWalk& w) {
  if (LineIsField(text, "Content-Type")) {
    w.lastType = ValueHere(text, "Content-Type");
    if (!w.hasType) w.type = w.lastType;
    w.hasType = true;
  } else if (LineIsField(text, "Content-Disposition")) {
    if (!w.hasDisposition) w.disposition = ValueHere(text, "Content-Disposition");
    w.hasDisposition = true;
  } else if (LineIsField(text, "Content-Transfer-Encoding")) {
    if (!w.hasEncoding) w.encoding = ValueHere(text, "Content-Transfer-Encoding");
    w.hasEncoding = true;
  } else {
    w.hasId = w.hasId || LineIsField(text, "Content-ID");
    w.hasLocation = w.hasLocation || LineIsField(text, "Content-Location");
  }
}

FieldWalk WalkFields(std::string_view header) {
  FieldWalk w;
  const std::string_view text = header.substr(0, header.find('\0'));
  for (size_t line = 0; line < text.size() && text[line] != '\r' && text[line] != '\n';) {
    if (text[line] != ' ' && text[line] != '\t' && StartsNoCase(text.substr(line), "Content-")) {
      TakeField(text.substr(line), w);
    }
    const size_t lf = text.find('\n', line);
    line = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  return w;
}

bool IsAttachment(const FieldWalk& w, const MimeFields& f) {
  if (StartsNoCase(f.disposition, "attachment")) return true;
  std::string main;
  if (w.hasType) {
    if (!f.name.empty()) return true;
    GetHeaderMainValue(f.type.c_str(), main);
    if (StartsNoCase(main, "multipart")) return false;
  }
  if (strcasecmp(main.c_str(), "text/plain") == 0 || strcasecmp(main.c_str(), "text/html") == 0) return false;
  return w.hasId || w.hasLocation;
}

MimeFields FieldsOf(const FieldWalk& w) {
  MimeFields f;
  f.type = std::string(w.type);
  f.charset = Parameter(f.type, "charset");
  f.name = Parameter(f.type, "name");
  f.disposition = std::string(w.disposition);
  f.transferEncoding = std::string(w.encoding);
  f.attachment = IsAttachment(w, f);
  return f;
}

class BoundaryScan {
 public:
  BoundaryScan(std::string_view range, const std::string& delimiter) : range_(range), delimiter_(delimiter) {}

  // A boundary line: the delimiter (any case) and then TAB, LF, CR, blank
  // or "-", all within the range.
  bool At(size_t k) const {
    const size_t n = delimiter_.size();
    if (k + n >= range_.size() || !StartsWithDelimiter(k)) return false;
    return std::strchr("\t\n\r -", range_[k + n]) != nullptr && range_[k + n] != '\0';
  }
  bool StartsWithDelimiter(size_t k) const {
    return k + delimiter_.size() <= range_.size() &&
           strncasecmp(range_.data() + k, delimiter_.c_str(), delimiter_.size()) == 0;
  }
  bool Closing(size_t k) const {
    const size_t n = delimiter_.size();
    return k + n + 1 < range_.size() && range_[k + n] == '-' && range_[k + n + 1] == '-';
  }
  size_t NextDash(size_t i) const {
    const size_t dash = i < range_.size() ? range_.find('-', i) : std::string_view::npos;
    return dash == std::string_view::npos ? range_.size() : dash;
  }

 private:
  std::string_view range_;
  const std::string& delimiter_;
};

// Where the outer scan goes on behind a nested multipart that ran past the
// outer boundary line at b (the outer delimiter is a prefix of the inner
// one): behind the nested part's end and its line.
size_t BehindNested(std::string_view range, size_t relativeEnd) {
  if (relativeEnd >= range.size()) return range.size();
  size_t b = relativeEnd;
  while (b < range.size() && (range[b] == '\r' || range[b] == '\n')) ++b;
  const size_t lf = b < range.size() ? range.find('\n', b) : std::string_view::npos;
  return lf == std::string_view::npos ? b : lf + 1;
}

}  // namespace

MimeFields ReadMimeFields(std::string_view header) { return FieldsOf(WalkFields(header)); }

void MimePart::ReadFields(std::string_view header) {
  const FieldWalk walk = WalkFields(header);
  fields = FieldsOf(walk);
  multipart_ = StartsNoCase(walk.lastType, "multipart");
}

void MimePart::SetHeader(std::string_view header) {
  header_ = header;
  ReadFields(header);
}

void MimePart::RewriteHeader(std::string header) {
  ownHeader_ = std::move(header);
  rewritten_ = true;
  ReadFields(ownHeader_);
}

size_t PartTreeEnd(const MimePart& node) {
  size_t end = node.offset + node.length;
  for (const MimePart& child : node.children) end = std::max(end, PartTreeEnd(child));
  return end;
}

MimeTree::MimeTree(std::string_view message) : message_(message), root_(Build(0, message.size(), 0)) {}

MimePart MimeTree::Leaf(size_t position, size_t length, std::string_view header) const {
  MimePart leaf;
  leaf.offset = position;
  leaf.length = length;
  leaf.SetHeader(header);
  return leaf;
}

bool MimeTree::NestedMultipart(const MimePart& part, int depth) const {
  return part.LastTypeIsMultipart() && depth + 1 < kMaxPartDepth;
}

MimePart MimeTree::PartLeaf(const Span& span, size_t from, size_t to) const {
  return Leaf(span.position + from, to - from, HeaderBlockOf(span.range.substr(from, to - from)));
}

// Ends the part open since partStart at the boundary line b; returns where
// the scan goes on (behind a nested multipart that ran past b).
size_t MimeTree::ClosePart(MimePart& node, const Span& span, size_t partStart, size_t b) {
  MimePart part = PartLeaf(span, partStart, b);
  if (!NestedMultipart(part, span.depth)) {
    if (!AllBlank(part.Header())) node.children.push_back(std::move(part));
    return b;
  }
  MimePart nested = Build(span.position + partStart, span.range.size() - partStart, span.depth + 1);
  const size_t relative = PartTreeEnd(nested) - span.position;
  node.children.push_back(std::move(nested));
  return relative > b ? BehindNested(span.range, relative) : b;
}

// What stands behind the last boundary line: an open last part, or, when
// there was no boundary line at all, the whole range as text/plain.
void MimeTree::CloseScan(MimePart& node, const Span& span, std::optional<size_t> open, bool found) {
  if (open) {
    MimePart part = PartLeaf(span, *open, span.range.size());
    if (NestedMultipart(part, span.depth)) {
      part = Build(span.position + *open, span.range.size() - *open, span.depth + 1);
    }
    node.children.push_back(std::move(part));
  } else if (!found) {
    std::string text(node.Header());
    RemoveHeaderField("Content-Type", text, false);
    AppendHeaderField("Content-Type", "text/plain", text);
    MimePart whole = Leaf(span.position, span.range.size(), {});
    whole.RewriteHeader(std::move(text));
    node.children.push_back(std::move(whole));
  }
}

void MimeTree::ScanParts(MimePart& node, const Span& span, const std::string& delimiter) {
  const size_t end = span.range.size();
  const BoundaryScan scan(span.range, delimiter);
  std::optional<size_t> open;  // where the open part starts
  bool found = false;
  for (size_t i = std::min(node.Header().size(), end); i < end;) {
    const size_t k = scan.NextDash(i);
    if (k >= end) break;
    if (!scan.At(k)) {
      i = k + 1;
      continue;
    }
    if (!open) {
      open = k;
      found = true;
      i = k + 1;
      continue;
    }
    const size_t b = ClosePart(node, span, *open, k);
    open.reset();
    if (b >= end) break;
    if (!scan.StartsWithDelimiter(b)) {
      i = k + 1;
      continue;
    }
    if (scan.Closing(b)) return;
    open = b;
    i = b + 1;
  }
  CloseScan(node, span, open, found);
}

MimePart MimeTree::Build(size_t position, size_t length, int depth) {
  const Span span{message_.substr(position, length), position, depth};
  const std::string_view header = HeaderBlockOf(span.range);
  const std::string type = LastContentType(header);
  const std::string boundary = Parameter(type, "boundary");
  MimePart node;
  if (!StartsNoCase(type, "multipart") || boundary.empty() || depth >= kMaxPartDepth) {
    node.children.push_back(Leaf(position, length, header));
    return node;
  }
  if (StartsNoCase(type, "multipart/alternative")) alternative_ = true;
  node.SetHeader(header);
  node.offset = position;
  std::string delimiter = "--" + boundary;
  if (delimiter.size() > kMaxDelimiter) delimiter.resize(kMaxDelimiter);
  ScanParts(node, span, delimiter);
  return node;
}

}  // namespace qp::message
