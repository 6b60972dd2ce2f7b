// The body level's records: a MIME part tree whose nodes are byte ranges of
// the raw message, and the leaves that become attachments.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/types.h"

namespace qp::message {

// Nested multiparts deeper than this are read as leaves: the tree is built
// by recursion, and a crafted message must not exhaust the stack.
inline constexpr int kMaxPartDepth = 64;

struct MimePartNode {
  DWORD offset = 0;  // of the range in the raw message (a part: its boundary line)
  DWORD length = 0;  // of the range; 0 for a node that stands for a multipart
  bool consumed = false;
  std::string header;  // the range's header text (a part's starts with its boundary line)
  std::vector<std::unique_ptr<MimePartNode>> children;
};
using PartList = std::vector<std::unique_ptr<MimePartNode>>;

struct AttachmentRange {
  DWORD offset = 0;
  DWORD length = 0;
  std::string header;
};

// Raises end to offset + length of the node and of every node below it.
void PartTreeEnd(const MimePartNode& node, int64_t& end);

// True when the part counts as an attachment for the body choice.
bool IsAttachmentPart(const char* header);

// The header lines of a text up to the blank line that ends them (without
// it); the text up to its terminating zero, or to count, when there is none.
std::string ExtractHeaderBlock(DWORD count, const char* text);

}  // namespace qp::message
