/*
 * Builds the MIME text of an Outlook record under a header the caller supplies. The text and HTML
 * bodies become one entity, which is joined by the attachments, already complete MIME parts, in a
 * multipart/mixed when there are any. Content fields of the old header are dropped first, because
 * the new entity brings its own.
 */
#include "base/header_fields.h"
#include "message/mail_outlook.h"
#include "message/mime_build.h"

namespace qp::message {
namespace {

std::string TextPart(const char* type, const std::string& text) {
  return std::string("Content-Type: ") + type + "; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         Base64Lines(reinterpret_cast<const BYTE*>(text.data()), text.size()) + "\r\n";
}

std::string Multipart(const char* subtype, const std::vector<std::string>& parts) {
  // Each call draws a new boundary, so an alternative inside a mixed never shares its outer
  // boundary.
  const std::string boundary = "=_" + MakeUniqueId();
  std::string out = std::string("Content-Type: multipart/") + subtype + ";\r\n\tboundary=\"" + boundary + "\"\r\n\r\n";
  for (const std::string& part : parts) out += "--" + boundary + "\r\n" + part + "\r\n";
  return out + "--" + boundary + "--\r\n";
}

std::string BodyEntity(const outlook::MsgRecord& record) {
  const bool text = !record.m_TextBody.empty();
  const bool html = !record.m_HtmlBody.empty();
  if (text && html) {
    return Multipart("alternative", {TextPart("text/plain", record.m_TextBody), TextPart("text/html", record.m_HtmlBody)});
  }
  // With neither body present this still gives an empty text/plain part, so the message has a
  // body.
  return html ? TextPart("text/html", record.m_HtmlBody) : TextPart("text/plain", record.m_TextBody);
}

}  // namespace

std::string BuildOutlookMime(const outlook::MsgRecord& record, const std::string& header) {
  std::string lines = header;
  for (const char* name : {"Content-Type", "Content-Transfer-Encoding", "Content-Disposition"}) {
    RemoveHeaderField(name, lines, true);
  }
  // Takes off the blank line that ends the header, since the entity starts with more header
  // fields: "Subject: a\r\n\r\n" becomes "Subject: a\r\n" and Content-Type follows directly.
  if (lines.size() >= 2 && lines.compare(lines.size() - 2, 2, "\r\n") == 0) lines.resize(lines.size() - 2);
  std::vector<std::string> parts = {BodyEntity(record)};
  for (const outlook::MsgPart& part : record.m_Attachments) parts.push_back(part.text);
  return lines + (parts.size() == 1 ? parts[0] : Multipart("mixed", parts));
}

}  // namespace qp::message
