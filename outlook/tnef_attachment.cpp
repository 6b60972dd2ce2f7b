// The recipient table and the attachments of a TNEF stream.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "base/base64.h"
#include "base/content_types.h"
#include "base/format_string.h"
#include "base/header_words.h"
#include "outlook/mime_part_text.h"
#include "outlook/tnef_reader.h"

namespace qp::outlook {
namespace {

// What follows the last path separator of either kind: a name from the
// stream must never lead a host that saves the attachment out of its folder.
std::string BaseName(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  // A name that ends in a separator becomes empty.
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

uint32_t U32Of(const TnefPropertyList& list, uint32_t id, uint32_t absent) {
  const TnefAttribute* attribute = TnefReader::FindAttribute(list, id);
  // A value of any length other than four counts as missing, so the caller's default applies.
  return attribute && attribute->length == 4 ? attribute->U32() : absent;
}

std::string Base64Body(const uint8_t* bytes, size_t count) {
  static const uint8_t kCrLf[] = {'\r', '\n'};
  // Empty content is encoded as a single line break, so the part never has an empty body.
  if (count == 0) {
    bytes = kCrLf;
    count = 2;
  }
  char* encoded = nullptr;
  const int n = Base64Encode(bytes, static_cast<int>(count), &encoded, true, 76, "\r\n");
  std::string text = encoded ? std::string(encoded, static_cast<size_t>(n)) : std::string();
  // The encoder's buffer is owned here and is released once copied; freeing null is harmless.
  std::free(encoded);
  return text;
}

}  // namespace

std::string QuoteNameAndAddress(const std::string& name, const std::string& address) {
  if (name.empty() && address.empty()) return "<>";
  // A name that merely repeats the address is not written twice, and the result has no quotes or
  // angle brackets.
  if (name == address) return address;
  return FormatString("\"%s\" <%s>", EncodeHeaderWord(name.c_str(), "utf-8").c_str(), address.c_str());
}

void TnefReader::ReadRecipients(const uint8_t* data, int32_t length) {
  // The row count alone takes four bytes.
  if (length < 4) return;
  uint32_t rows = 0;
  std::memcpy(&rows, data, 4);
  int32_t offset = 4;
  // A row count without rows behind it ends where the data does.
  for (uint32_t i = 0; i < rows && length - offset >= 4; ++i) {
    TnefPropertyList row;
    ParsePropertyList(row, data + offset, length - offset);
    // The list's position after parsing is where the next row begins.
    offset += row.position;
    const std::string text = QuoteNameAndAddress(GetString(row, 0x3001, 65001), GetString(row, 0x3003, 65001));
    // Type 1 goes to To and 2 to Cc; every other value, including the 0 used when the type is
    // missing, goes to Bcc.
    const uint32_t type = U32Of(row, 0x0C15, 0);
    (type == 1 ? m_To : type == 2 ? m_Cc : m_Bcc).push_back(OneLine(text));
  }
}

// Builds one MIME part from an attachment's property list. The title and bytes pass to
// AttachmentPartText through m_AttachTitle and m_AttachData, so both must be settled before that
// call.
void TnefReader::ReadAttachment(const uint8_t* data, int32_t length) {
  TnefPropertyList list;
  ParsePropertyList(list, data, length);
  uint32_t method = U32Of(list, 0x3705, 1);
  // Zero is treated like a missing method, so the tests below see 1 in both cases.
  if (method == 0) method = 1;
  // The first of the three properties with a non-empty value supplies the name.
  std::string name = GetString(list, 0x3001, m_CodePage);
  if (name.empty()) name = GetString(list, 0x3704, m_CodePage);
  if (name.empty()) name = GetString(list, 0x3707, m_CodePage);
  // For other methods, or without a name, the title keeps what it already held.
  if (!name.empty() && (method == 1 || method == 4 || method == 5)) m_AttachTitle = name;
  // The path is cut from whichever title is in force, not only from one set just now.
  m_AttachTitle = OneLine(BaseName(m_AttachTitle));
  std::string contentId = OneLine(GetString(list, 0x3712, 65001));
  // When this value is absent or empty, m_AttachData keeps the bytes it had on entry.
  const TnefAttribute* content = FindAttribute(list, 0x3701);
  // The value's own bytes: the zero fill of the encoding is no part of the file.
  if (content && content->length > 0) m_AttachData.assign(content->data.begin(), content->data.begin() + content->size);
  const std::string encodedName = EncodeHeaderWord(m_AttachTitle.c_str(), "utf-8");
  std::string type = "application/ms-tnef";
  if (method == 5) {
    // Without a content id the part is written as an ordinary attachment, whatever the properties
    // said.
    contentId.clear();
  } else {
    type = GetContentTypeByExtension(m_AttachTitle.c_str());
  }
  m_Parts.push_back(AttachmentPartText(type, encodedName, contentId));
  // Cleared only after the part is built from it, so the next attachment does not inherit these
  // bytes.
  m_AttachData.clear();
}

std::string TnefReader::AttachmentPartText(const std::string& type, const std::string& encodedName,
                                           const std::string& contentId) {
  // MIME does not allow base64 on message/rfc822, so such a body is written as it is and labelled
  // 8bit.
  const bool message = ::strcasecmp(type.c_str(), "message/rfc822") == 0;
  std::string text = "Content-Type: " + type;
  if (!encodedName.empty()) text += ";\r\n\tname=\"" + encodedName + "\"";
  text += message ? "\r\nContent-Transfer-Encoding: 8bit\r\n" : "\r\nContent-Transfer-Encoding: base64\r\n";
  // The content id decides the part's role: with one it is a related part that the HTML can refer
  // to, without one an attachment. The flags are only ever set here, so they add up over all
  // parts.
  if (!contentId.empty()) {
    text += "Content-ID: <" + contentId + ">\r\n";
    m_HasRelatedParts = true;
  } else {
    text += "Content-Disposition: attachment";
    if (!encodedName.empty()) text += ";\r\n\tfilename=\"" + encodedName + "\"";
    text += "\r\n";
    m_HasAttachmentParts = true;
  }
  text += "\r\n";
  if (message) {
    const auto* body = reinterpret_cast<const char*>(m_AttachData.data());
    // The bytes have no guaranteed end mark; the copy stops at the first zero byte or at the end
    // of the buffer.
    text += m_AttachData.empty() ? std::string("\r\n") : std::string(body, strnlen(body, m_AttachData.size()));
  } else {
    text += Base64Body(m_AttachData.data(), m_AttachData.size());
  }
  return text + "\r\n";
}

std::string TnefReader::ReadReceiptText() {
  std::string text = "\r\nYour message\r\n\r\n";
  const std::string to = GetString(0x0074), cc = GetString(0x0073);
  if (!to.empty()) text += "    To: " + to + "\r\n";
  if (!cc.empty()) text += "    Cc: " + cc + "\r\n";
  text += "    Subject: " + GetString(0x0049) + "\r\n\r\nwas read on ";
  // Called for its effect on m_LastDate, which the lines below print, so it has to come first.
  GetDate(0x0032);
  const SYSTEMTIME& d = m_LastDate;
  return text + FormatString("%04d-%02d-%02d %02d:%02d:%02d\r\n", d.wYear, d.wMonth, d.wDay, d.wHour, d.wMinute,
                             d.wSecond);
}

}  // namespace qp::outlook
