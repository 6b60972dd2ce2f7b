// The body entity of the composed message: alternative text and HTML,
// then a related level for inline parts and a mixed level for files.
#include <cstdlib>
#include <vector>

#include "base/byte_variant.h"
#include "base/header_words.h"
#include "base/html_text.h"
#include "base/string_helpers.h"
#include "frame/com_ptr.h"
#include "message/mail_compose.h"
#include "message/mime_build.h"
#include "message/utf8_bstr.h"

using qp::frame::ComPtr;

namespace qp::message {

namespace {

using Parts = std::vector<ComPtr<IAttachment>>;

std::string TextOf(BSTR text) {
  std::string out = BstrToUtf8(text);
  SysFreeString(text);
  return out;
}

// Works on the raw UTF-8 bytes by length, so a zero byte inside the text does not cut it short.
std::string Base64Text(const std::string& text) {
  return Base64Lines(reinterpret_cast<const BYTE*>(text.data()), text.size());
}

// One multipart level around its inner entities, each behind a boundary line.
class Level {
 public:
  // The text opens with the level's own Content-Type and a blank line, which makes a closed level
  // a complete entity that can itself be added to another level.
  explicit Level(const char* subtype) : boundary_(MakeUniqueId()) {
    text_ = std::string("Content-Type: multipart/") + subtype + ";\r\n\tboundary=\"" + boundary_ + "\"\r\n\r\n";
  }
  // The CR LF behind the entity puts the next boundary at the start of a line, where a reader
  // looks for it.
  void Add(const std::string& entity) { text_ += "--" + boundary_ + "\r\n" + entity + "\r\n"; }
  // Returns a copy with the final boundary, marked by the two trailing dashes; text_ itself stays
  // open.
  std::string Close() { return text_ + "--" + boundary_ + "--\r\n"; }

 private:
  std::string boundary_;
  std::string text_;
};

// Base64 keeps the lines short and plain ASCII whatever the text holds. Its alphabet has no dash,
// so no line of the content can pass for a boundary.
std::string TextPart(const char* subtype, const std::string& text) {
  return std::string("Content-Type: text/") + subtype + "; charset=\"utf-8\"\r\n" +
         "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Text(text);
}

// Each body that is missing is made from the other one, so both parts are written in every case.
// HTML is settled first, since the plain text may be derived from it.
std::string AlternativeEntity(IMail* mail) {
  BSTR html = nullptr;
  BSTR text = nullptr;
  mail->get_HtmlBody(&html);
  mail->get_TextBody(&text);
  std::string htmlText = TextOf(html);
  std::string plainText = TextOf(text);
  if (htmlText.empty()) {
    if (plainText.empty()) {
      htmlText = "\r\n";
    } else {
      htmlText = plainText;
      // The angle brackets are escaped before the line breaks are marked, or the inserted tags
      // would be escaped as well. For example "a<b\nc" becomes "a&lt;b\n<br>c".
      ReplaceString(htmlText, ">", "&gt;", true);
      ReplaceString(htmlText, "<", "&lt;", true);
      ReplaceString(htmlText, "\n", "\n<br>", true);
    }
  }
  // With both bodies empty, htmlText is already "\r\n" here, and plain text falls back to the same
  // when the conversion yields nothing.
  if (plainText.empty()) {
    plainText = HtmlToText(htmlText.c_str());
    if (plainText.empty()) plainText = "\r\n";
  }
  Level level("alternative");
  // The CR LF the level adds behind each entity ends its last base64 line.
  level.Add(TextPart("plain", plainText));
  // HTML goes last because mail readers show the last alternative they are able to display.
  level.Add(TextPart("html", htmlText));
  return level.Close();
}

// A Content-ID decides the place: with one, the attachment can be referred to from the HTML and
// goes to the related level; without one it is a file. Items that cannot be fetched are skipped,
// and the order within each group is kept.
void SplitAttachments(IMail* mail, Parts& inline_, Parts& regular) {
  ComPtr<IAttachmentCollection> list;
  if (FAILED(mail->get_AttachmentList(list.put())) || !list) return;
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IAttachment> attachment;
    if (FAILED(list->get_Item(i, attachment.put())) || !attachment) continue;
    BSTR id = nullptr;
    attachment->get_ContentID(&id);
    (TextOf(id).empty() ? regular : inline_).push_back(std::move(attachment));
  }
}

}  // namespace

// Uses the same test as SplitAttachments, a non-empty Content-ID, so the disposition written here
// agrees with the level the part is put in.
std::string ComposeAttachmentPart(IAttachment* attachment) {
  if (!attachment) return {};
  BSTR id = nullptr;
  BSTR name = nullptr;
  BSTR type = nullptr;
  attachment->get_ContentID(&id);
  attachment->get_Name(&name);
  attachment->get_ContentType(&type);
  const std::string contentId = TextOf(id);
  const std::string fileName = EncodeHeaderWord(TextOf(name).c_str(), "utf-8");
  std::string out = "Content-Type: " + FoldedFieldValue(TextOf(type));
  if (!fileName.empty()) out += ";\r\n\tname=\"" + fileName + "\"";
  out += "\r\nContent-Transfer-Encoding: base64\r\n";
  if (!contentId.empty()) {
    out += "Content-Disposition: inline\r\nContent-ID: <" + FoldedFieldValue(contentId) + ">\r\n";
  } else {
    out += "Content-Disposition: attachment";
    if (!fileName.empty()) out += ";\r\n\tfilename=\"" + fileName + "\"";
    out += "\r\n";
  }
  out += "\r\n";
  VARIANT content;
  VariantInit(&content);
  BYTE* bytes = nullptr;
  DWORD count = 0;
  // No content stays no content: an empty file must come back empty.
  if (SUCCEEDED(attachment->get_Content(&content)) && VariantToBytes(&content, &bytes, &count)) {
    out += Base64Lines(bytes, count);
  }
  // bytes is still null when the content could not be read, and free accepts that, so one cleanup
  // serves both outcomes.
  std::free(bytes);
  VariantClear(&content);
  return out;
}

// Builds from the inside out, each level taking the entity so far as its first part. A mail with
// one inline image and one file becomes mixed(related(alternative(plain, html), image), file);
// without attachments the alternative entity is the whole body.
std::string ComposeBodyEntity(IMail* mail) {
  Parts inlineParts;
  Parts regularParts;
  SplitAttachments(mail, inlineParts, regularParts);
  std::string entity = AlternativeEntity(mail);
  if (!inlineParts.empty()) {
    Level related("related");
    related.Add(entity);
    for (const ComPtr<IAttachment>& part : inlineParts) related.Add(ComposeAttachmentPart(part.get()));
    entity = related.Close();
  }
  if (!regularParts.empty()) {
    Level mixed("mixed");
    mixed.Add(entity);
    for (const ComPtr<IAttachment>& part : regularParts) mixed.Add(ComposeAttachmentPart(part.get()));
    entity = mixed.Close();
  }
  return entity;
}

}  // namespace qp::message
