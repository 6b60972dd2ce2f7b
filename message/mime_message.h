// The body level of a message: its part tree, the bodies chosen in it and
// the leaves left as attachments. The texts are decoded when first asked
// for, with the options in force when the message was read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "message/mime_bodies.h"
#include "message/mime_text.h"
#include "message/mime_tree.h"

namespace qp::message {

class MimeMessage {
 public:
  // message must outlive this; codePage is the message's after its header.
  MimeMessage(std::string_view message, unsigned codePage, const TextOptions& options);
  MimeMessage(const MimeMessage&) = delete;
  MimeMessage& operator=(const MimeMessage&) = delete;

  const MimeTree& Tree() const { return tree_; }
  const MimeBodies& Bodies() const { return bodies_; }
  bool HasAlternative() const { return tree_.HasAlternative(); }
  // 1 text, 2 HTML, 3 both, 0 neither (as chosen, before conversions).
  long OriginalBodyFormat() const;
  // The header block of the part the bodies came from; empty when none.
  std::string_view BodyHeader() const;

  // A missing body is made from the other one.
  const std::string& TextBody();
  const std::string& HtmlBody();

 private:
  const std::string& Decoded(const BodyPick& pick, bool html, std::optional<std::string>& cache);

  MimeTree tree_;
  TextOptions options_;
  MimeBodies bodies_;
  std::optional<std::string> text_;
  std::optional<std::string> html_;
  std::optional<std::string> textFromHtml_;
  std::optional<std::string> htmlFromText_;
};

}  // namespace qp::message
