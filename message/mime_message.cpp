/*
 * Builds the part tree and chooses the bodies on construction, then decodes a text when it is
 * first asked for. Results are kept in optionals, so an empty body also counts as done and is not
 * decoded again. The conversions between text and HTML start from the chosen bodies, never from
 * each other's output.
 */
#include "message/mime_message.h"

#include <strings.h>

#include "base/html_text.h"
#include "message/header_scan.h"

namespace qp::message {

namespace {

bool SaysMultipart(std::string_view message) {
  std::string_view type;
  FindHeaderField(HeaderBlockOf(message), "Content-Type", type);
  return type.size() >= 10 && strncasecmp(type.data(), "multipart/", 10) == 0;
}

}  // namespace

// Members are initialised in the order of their declaration; tree_ must stay ahead of bodies_,
// because the choice reads and marks the tree.
MimeMessage::MimeMessage(std::string_view message, unsigned codePage, const TextOptions& options)
    : tree_(message), options_(options), bodies_(ChooseBodies(tree_, codePage, SaysMultipart(message))) {}

long MimeMessage::OriginalBodyFormat() const {
  return (bodies_.text.part ? 1 : 0) + (bodies_.html.part ? 2 : 0);
}

std::string_view MimeMessage::BodyHeader() const {
  return bodies_.headerPart ? bodies_.headerPart->Header() : std::string_view();
}

std::string_view MimeMessage::Decoded(const BodyPick& pick, bool html, std::optional<BodyText>& cache) {
  if (!cache) {
    TextOptions options = options_;
    options.detectHtmlCharset = html && options_.detectHtmlCharset;
    cache = pick.part ? DecodeBodyTextKept(tree_.Message(), *pick.part, pick.codePage, options) : BodyText();
  }
  return cache->Text();
}

std::string_view MimeMessage::TextBody() {
  const std::string_view text = ChosenText();
  if (!text.empty()) return text;
  // An empty decoded text counts like a missing one, so a blank text part also gives way to text
  // made from the HTML.
  if (!textFromHtml_) {
    const std::string_view html = ChosenHtml();
    textFromHtml_ = html.empty() ? std::string() : HtmlToText(html);
  }
  return *textFromHtml_;
}

std::string_view MimeMessage::HtmlBody() {
  const std::string_view html = ChosenHtml();
  if (!html.empty()) return html;
  if (!htmlFromText_) {
    const std::string_view text = ChosenText();
    htmlFromText_ = text.empty() ? std::string() : TextToHtml(text);
  }
  return *htmlFromText_;
}

const std::string& MimeMessage::TextBodyString() {
  if (!textCopy_) textCopy_ = std::string(TextBody());
  return *textCopy_;
}

}  // namespace qp::message
