// The MIME core: a part tree over the message bytes, kept for as long as the
// bytes. Nodes hold offsets into the message and the fields each part is
// read by, read once when the part is found; nothing is decoded here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp::message {

// Nested multiparts deeper than this are read as leaves: the tree is built
// by recursion, and a crafted message must not exhaust the stack.
inline constexpr int kMaxPartDepth = 64;

// What the body choice and the decoders read of a header block (the first
// occurrence of each field).
struct MimeFields {
  std::string type;              // Content-Type, whole value
  std::string charset;           // its charset parameter
  std::string name;              // its name parameter
  std::string disposition;       // Content-Disposition
  std::string transferEncoding;  // Content-Transfer-Encoding
  bool attachment = false;       // counts as an attachment for the body choice
};

MimeFields ReadMimeFields(std::string_view header);

struct MimePart {
  size_t offset = 0;  // in the message (a part: of its boundary line)
  size_t length = 0;  // 0 for a node that stands for a multipart
  MimeFields fields;
  bool consumed = false;  // taken as a body
  std::vector<MimePart> children;

  // The header block; a view into the message, or the rewritten block of a
  // multipart in which no boundary line was found (read as text/plain).
  std::string_view Header() const { return rewritten_ ? std::string_view(ownHeader_) : header_; }
  void SetHeader(std::string_view header);
  void RewriteHeader(std::string header);
  // The last Content-Type of the header (the one a nested multipart is
  // read by) names a multipart.
  bool LastTypeIsMultipart() const { return multipart_; }

 private:
  void ReadFields(std::string_view header);

  std::string_view header_;
  std::string ownHeader_;
  bool rewritten_ = false;
  bool multipart_ = false;
};

// The highest offset + length of the node and of every node below it.
size_t PartTreeEnd(const MimePart& node);

class MimeTree {
 public:
  // Reads the structure of message, which must outlive the tree.
  explicit MimeTree(std::string_view message);

  MimePart& Root() { return root_; }
  const MimePart& Root() const { return root_; }
  std::string_view Message() const { return message_; }
  // A multipart/alternative on the way to any part.
  bool HasAlternative() const { return alternative_; }

 private:
  // The range of the multipart being read.
  struct Span {
    std::string_view range;
    size_t position;  // of the range in the message
    int depth;
  };
  MimePart Build(size_t position, size_t length, int depth);
  void ScanParts(MimePart& node, const Span& span, const std::string& delimiter);
  size_t ClosePart(MimePart& node, const Span& span, size_t partStart, size_t b);
  void CloseScan(MimePart& node, const Span& span, std::optional<size_t> open, bool found);
  bool NestedMultipart(const MimePart& part, int depth) const;
  MimePart PartLeaf(const Span& span, size_t from, size_t to) const;
  MimePart Leaf(size_t position, size_t length, std::string_view header) const;

  std::string_view message_;
  bool alternative_ = false;
  MimePart root_;
};

}  // namespace qp::message
