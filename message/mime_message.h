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

  // A missing body is made from the other one. The views stay valid as
  // long as this does.
  std::string_view TextBody();
  std::string_view HtmlBody();
  // The chosen bodies alone, empty when missing: nothing made from the other.
  std::string_view ChosenText() { return Decoded(bodies_.text, false, text_); }
  std::string_view ChosenHtml() { return Decoded(bodies_.html, true, html_); }
  // TextBody as a string of its own, made when first asked for.
  const std::string& TextBodyString();

 private:
  std::string_view Decoded(const BodyPick& pick, bool html, std::optional<BodyText>& cache);

  MimeTree tree_;
  TextOptions options_;
  MimeBodies bodies_;
  // A body that needs no conversion is a view into the message.
  std::optional<BodyText> text_;
  std::optional<BodyText> html_;
  std::optional<std::string> textFromHtml_;
  std::optional<std::string> htmlFromText_;
  std::optional<std::string> textCopy_;
};

}  // namespace qp::message
