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

MimeMessage::MimeMessage(std::string_view message, unsigned codePage, const TextOptions& options)
    : tree_(message), options_(options), bodies_(ChooseBodies(tree_, codePage, SaysMultipart(message))) {}

long MimeMessage::OriginalBodyFormat() const {
  return (bodies_.text.part ? 1 : 0) + (bodies_.html.part ? 2 : 0);
}

std::string_view MimeMessage::BodyHeader() const {
  return bodies_.headerPart ? bodies_.headerPart->Header() : std::string_view();
}

const std::string& MimeMessage::Decoded(const BodyPick& pick, bool html, std::optional<std::string>& cache) {
  if (!cache) {
    TextOptions options = options_;
    options.detectHtmlCharset = html && options_.detectHtmlCharset;
    cache = pick.part ? DecodeBodyText(tree_.Message(), *pick.part, pick.codePage, options) : std::string();
  }
  return *cache;
}

const std::string& MimeMessage::TextBody() {
  const std::string& text = Decoded(bodies_.text, false, text_);
  if (!text.empty()) return text;
  if (!textFromHtml_) {
    const std::string& html = Decoded(bodies_.html, true, html_);
    textFromHtml_ = html.empty() ? std::string() : HtmlToText(html.c_str());
  }
  return *textFromHtml_;
}

const std::string& MimeMessage::HtmlBody() {
  const std::string& html = Decoded(bodies_.html, true, html_);
  if (!html.empty()) return html;
  if (!htmlFromText_) {
    const std::string& text = Decoded(bodies_.text, false, text_);
    htmlFromText_ = text.empty() ? std::string() : TextAsHtml(text);
  }
  return *htmlFromText_;
}

}  // namespace qp::message
