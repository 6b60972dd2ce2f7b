// The choice of a message's text and HTML bodies among the parts of its
// tree, and the leaves that remain as attachments.
#pragma once

#include <vector>

#include "message/mime_tree.h"

namespace qp::message {

// A chosen body and the code page its charset-less text is read in.
struct BodyPick {
  const MimePart* part = nullptr;
  unsigned codePage = 0;
};

struct MimeBodies {
  BodyPick text;
  BodyPick html;
  const MimePart* headerPart = nullptr;  // whose header block the body headers are
  long firstPartOffset = -1;
  unsigned codePage = 0;  // the message's after the choice (the last part charset read)
  std::vector<const MimePart*> attachments;  // leaves not taken, in order
};

// Chooses in the tree (marking the parts taken) starting from the message's
// code page; multipart: whether the message's Content-Type says multipart/.
MimeBodies ChooseBodies(MimeTree& tree, unsigned codePage, bool multipart);

}  // namespace qp::message
