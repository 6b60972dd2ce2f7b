// An Outlook item from a TNEF stream as Internet mail: header fields, the
// alternative bodies (and a calendar), inline parts in multipart/related,
// attachments, a vCard and embedded items in multipart/mixed.
#include <strings.h>

#include <cstdlib>

#include "base/base64.h"
#include "base/format_string.h"
#include "base/header_fields.h"
#include "base/header_words.h"
#include "base/html_text.h"
#include "base/string_helpers.h"
#include "message/mail.h"
#include "message/mime_build.h"
#include "outlook/mime_part_text.h"
#include "outlook/rtf_to_html.h"
#include "outlook/tnef_reader.h"
#include "platform/sys/time.h"

using qp::outlook::TnefReader;

namespace {

// Embedded items inside embedded items end here: each level is a full
// conversion, and a crafted stream could nest them without end.
constexpr int kMaxTnefNesting = 8;

std::string Base64Of(const std::string& text) {
  return qp::message::Base64Lines(reinterpret_cast<const BYTE*>(text.data()), text.size());
}

// Puts each address on its own folded line: A and B under "To" give "To: A,\r\n\tB\r\n". An empty
// list gives no field at all, not one without a value.
std::string AddressField(const char* name, const std::vector<std::string>& list) {
  if (list.empty()) return {};
  std::string joined;
  for (const std::string& text : list) joined += text + ",\r\n\t";
  // Removes the separator that the loop also adds after the last address.
  TrimChars(joined, ",\r\n\t");
  return std::string(name) + ": " + joined + "\r\n";
}

// "ddd, d MMM yyyy HH:mm:ss" in English; empty for fields out of range.
std::string DateText(const SYSTEMTIME& t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // These checks keep the table lookups below in range: months 1 to 12 become indexes 0 to 11, and
  // the weekday is used directly as 0 to 6.
  if (t.wDayOfWeek > 6 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31) return " ";
  return FormatString("%s, %d %s %04d %02d:%02d:%02d", kDays[t.wDayOfWeek], t.wDay, kMonths[t.wMonth - 1], t.wYear,
                      t.wHour, t.wMinute, t.wSecond);
}

// The date for the message: when it was sent, else when it was received, else now. A year of 0
// marks a date the stream didn't have.
SYSTEMTIME ItemMoment(const TnefReader& reader) {
  SYSTEMTIME t = {};
  const qp::outlook::TnefDate* date = reader.m_DateSent.Year()       ? &reader.m_DateSent
                                      : reader.m_DateReceived.Year() ? &reader.m_DateReceived
                                                                     : nullptr;
  if (!date) {
    // System time is UTC, which fits the fixed "+0000" that HeaderFields adds.
    qp::sys::GetSystemTime(&t);
    return t;
  }
  t.wYear = date->fields[0];
  t.wMonth = date->fields[1];
  t.wDay = date->fields[2];
  t.wHour = date->fields[3];
  t.wMinute = date->fields[4];
  t.wSecond = date->fields[5];
  t.wDayOfWeek = date->fields[6];
  return t;
}

std::string HeaderFields(const TnefReader& reader) {
  using qp::outlook::OneLine;
  // Sender, subject and message id come from the stream; they pass through OneLine because a line
  // break inside them would end the field and start another.
  std::string out = "From: " + OneLine(qp::outlook::QuoteNameAndAddress(reader.m_SenderName, reader.m_SenderAddress)) +
                    "\r\n";
  out += AddressField("To", reader.m_To) + AddressField("Cc", reader.m_Cc) + AddressField("Bcc", reader.m_Bcc);
  std::string subject = EncodeHeaderWord(OneLine(reader.m_Subject).c_str(), "utf-8");
  out += "Subject: " + TrimChars(subject, " \r\n\t") + "\r\n";
  if (reader.m_HasMessageId) out += "Message-ID: <" + OneLine(reader.m_MessageId) + ">\r\n";
  out += "Date: " + DateText(ItemMoment(reader)) + " +0000\r\n";
  // No blank line follows, as the text appended next begins with the Content-Type field of the
  // same header.
  return out + "MIME-Version: 1.0\r\n";
}

// The test that sorts the parts: those with a Content-ID go beside the HTML in RelatedLevel, the
// others into MixedLevel.
bool HasContentId(const std::string& part) {
  std::string value;
  return GetHeaderField(part.c_str(), "Content-ID", value);
}

// HTML and plain text of the item; RTF pictures join the parts.
void MakeBodies(TnefReader& reader, std::string& html, std::string& text) {
  std::string fromRtf;
  // RTF is converted only if the item has no HTML of its own. Its pictures are added to the reader
  // with the matching flag, so this must run before RelatedLevel and MixedLevel read the parts.
  if (!reader.m_RtfBody.empty() && reader.m_HtmlBody.empty()) {
    qp::outlook::RtfToHtmlConverter converter;
    fromRtf = converter.Convert(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(reader.m_RtfBody.data()), reader.m_RtfBody.size()));
    for (const qp::outlook::MsgPart& picture : converter.Pictures()) {
      reader.m_Parts.push_back(picture.text);
      (HasContentId(picture.text) ? reader.m_HasRelatedParts : reader.m_HasAttachmentParts) = true;
    }
  }
  // HTML comes first, then plain text, then converted RTF. An item with both plain text and RTF
  // therefore shows its plain text, though the RTF pictures are still added.
  html = !reader.m_HtmlBody.empty()   ? reader.m_HtmlBody
         : !reader.m_TextBody.empty() ? TextToHtml(reader.m_TextBody.c_str())
                                      : fromRtf;
  if (html.empty()) html = "\r\n";
  // The plain text is made from the chosen HTML, so both alternatives say the same. The line break
  // used for an empty result means that neither is ever empty.
  text = HtmlToText(html.c_str());
  if (text.empty()) text = "\r\n";
}

std::string TextPart(const char* type, const std::string& text) {
  return std::string("Content-Type: ") + type + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Of(text) +
         "\r\n";
}

// The alternatives run from plain text through HTML to the calendar, because mail programs take
// the last one they can show. The calendar part appears only if the reader made one, so an
// ordinary message has two alternatives.
std::string AlternativeLevel(const TnefReader& reader, const std::string& html, const std::string& text,
                             const std::string& method) {
  const std::string b = qp::message::MakeUniqueId();
  std::string out = "Content-Type: multipart/alternative;\r\n\tboundary=\"" + b + "\"\r\n\r\n";
  out += "--" + b + "\r\n" + TextPart("text/plain; charset=\"utf-8\"", text);
  out += "--" + b + "\r\n" + TextPart("text/html; charset=\"utf-8\"", html);
  if (!reader.m_Calendar.empty()) {
    out += "\r\n--" + b + "\r\n" + TextPart(("text/calendar; charset=\"utf-8\"; method=" + method).c_str(),
                                            reader.m_Calendar);
  }
  return out + "--" + b + "--\r\n";
}

// The bodies come first, as the first part of a multipart/related is the one that is shown and the
// others serve it. Without inline parts the bodies are returned unwrapped.
std::string RelatedLevel(const TnefReader& reader, const std::string& alternative) {
  if (!reader.m_HasRelatedParts) return alternative;
  const std::string b = qp::message::MakeUniqueId();
  std::string out = "Content-Type: multipart/related;\r\n\tboundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" + alternative;
  for (const std::string& part : reader.m_Parts) {
    if (HasContentId(part)) out += "--" + b + "\r\n" + part + "\r\n";
  }
  return out + "--" + b + "--\r\n";
}

std::string VCardPart(const TnefReader& reader, const std::string& vcard) {
  std::string out;
  if (!reader.m_Subject.empty()) {
    // The extension is added before encoding, so a subject with letters outside ASCII is encoded
    // together with its ".vcf". Without a subject the part gets no file name.
    const std::string n = EncodeHeaderWord(qp::outlook::OneLine(reader.m_Subject + ".vcf").c_str(), "utf-8");
    out = FormatString("Content-Type: text/vcard; charset=\"utf-8\";\r\n\tname=\"%s\"\r\n", n.c_str());
    out += "Content-Disposition: attachment;\r\n\t" + FormatString("filename=\"%s\"\r\n", n.c_str());
  } else {
    out = "Content-Type: text/vcard; charset=\"utf-8\"\r\n";
  }
  return out + "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Of(vcard) + "\r\n";
}

bool IsTnefPart(const std::string& part) {
  std::string type, main;
  GetHeaderField(part.c_str(), "Content-Type", type);
  // Compares the type without its parameters, so "application/ms-tnef; name=\"winmail.dat\"" is
  // found too.
  GetHeaderMainValue(type.c_str(), main);
  TrimChars(main, " \t\r\n");
  return ::strcasecmp(main.c_str(), "application/ms-tnef") == 0;
}

// Presents a converted item as an attached message, named after its subject, or "unknown.eml"
// without one. The message must bring its own header fields, because it follows the blank line
// directly.
std::string NestedWrapper(const TnefReader& reader, const std::string& message) {
  const std::string name = reader.m_Subject.empty() ? std::string("unknown.eml") : reader.m_Subject + ".eml";
  const std::string e = EncodeHeaderWord(qp::outlook::OneLine(name).c_str(), "utf-8");
  return "Content-Type: message/rfc822;\r\n\tname=\"" + e + "\"\r\nContent-Transfer-Encoding: 8bit\r\n" +
         "Content-Disposition: attachment;\r\n\tfilename=\"" + e + "\"\r\n\r\n" + message;
}

}  // namespace

// The outermost level: the bodies, the parts without a Content-ID, then the vCard. If the item has
// neither attachments nor a vCard, the inner text is returned as it is, without a multipart
// holding a single part.
std::string CMail::MixedLevel(TnefReader& reader, const std::string& related, const std::string& vcard, int depth) {
  if (!reader.m_HasAttachmentParts && vcard.empty()) return related;
  const std::string b = qp::message::MakeUniqueId();
  std::string out = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" + related;
  for (const std::string& part : reader.m_Parts) {
    // RelatedLevel takes care of these, and they would otherwise appear twice.
    if (HasContentId(part)) continue;
    // The outer item has depth 0, so embedded ones are converted at depths 1 to 8. A stream found
    // at depth 8 stays as the attachment it was, and the recursion ends there.
    const bool nested = IsTnefPart(part) && depth < kMaxTnefNesting;
    out += "--" + b + "\r\n" + (nested ? MapiItemToMime(part, nullptr, 0, true, true, depth + 1) : part) + "\r\n";
  }
  if (!vcard.empty()) out += "--" + b + "\r\n" + VCardPart(reader, vcard);
  return out + "--" + b + "--\r\n";
}

bool CMail::DecodeTnefInput(TnefReader& reader, const std::string& partText, const BYTE* bytes, int32_t length) {
  // Raw bytes win when given. Otherwise partText is a whole MIME part, with the stream as base64
  // after its header; that is how MixedLevel passes an embedded item.
  if (bytes) return reader.Decode(bytes, length);
  const char* end = FindHeaderEnd(partText.c_str());
  if (!end) return false;
  BYTE* decoded = nullptr;
  DWORD count = 0;
  if (!Base64Decode(end, &decoded, &count)) return false;
  const bool ok = count > 0 && reader.Decode(decoded, static_cast<int32_t>(count));
  // Freed as soon as Decode returns, so the reader must not keep pointers into this buffer.
  std::free(decoded);
  return ok;
}

// Runs the whole conversion on one reader that the steps fill in turn, so their order matters. The
// meeting comes first because AlternativeLevel reads the calendar it makes; MakeBodies follows
// because it adds pictures to the parts and gives the text used as the vCard note. The levels are
// then built from the inside out.
std::string CMail::MapiItemToMime(const std::string& partText, const BYTE* bytes, int32_t length, bool nested,
                                  bool withHeaders, int depth) {
  TnefReader reader;
  // Empty text is the only sign of failure; a decoded stream always gives at least the alternative
  // bodies.
  if (!DecodeTnefInput(reader, partText, bytes, length)) return {};
  const std::string method = MeetingLinesFor(reader);
  std::string html, text;
  MakeBodies(reader, html, text);
  const std::string vcard = ContactCardFor(reader, text);
  const std::string related = RelatedLevel(reader, AlternativeLevel(reader, html, text, method));
  const std::string mixed = MixedLevel(reader, related, vcard, depth);
  // Without header fields the result starts at Content-Type, so a caller can add it to a header of
  // its own.
  const std::string result = withHeaders ? HeaderFields(reader) + mixed : mixed;
  return nested ? NestedWrapper(reader, result) : result;
}
