// The TNEF stream: the signature, a key, then attribute records (level,
// id, length, data, checksum) until the end of the data.
#include "outlook/tnef_reader.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/charsets.h"
#include "base/string_convert.h"
#include "base/string_helpers.h"

namespace qp::outlook {
namespace {

// Decodes a whole TNEF stream from a private copy of the bytes. Decode finds the signature, then
// ParseAttributes takes one record at a time and HandleAttribute stores it by id, all advancing
// through m_InputPosition. Message properties land in the reader's own property list, and
// FinishFields turns them into subject, sender and bodies after the last record. Record order
// matters: a code page record applies just to the texts decoded after it.
constexpr uint32_t kSignature = 0x223E9F78;
constexpr char kMailV3Prefix[] = "Microsoft Mail v3.0 ";

std::string UpToNul(const uint8_t* data, int32_t length) {
  const auto* text = reinterpret_cast<const char*>(data);
  return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

void ReadDate(TnefDate& date, const uint8_t* data, int32_t length) {
  // Resetting first leaves the fields behind a short record at 0: 6 bytes set year, month and day.
  // Bytes past the 14 of fields are ignored.
  date = TnefDate();
  std::memcpy(date.fields, data, static_cast<size_t>(std::min<int32_t>(length, sizeof date.fields)));
}

std::string MessageClass(const uint8_t* data, int32_t length) {
  std::string text = UpToNul(data, length);
  if (StartsWithNoCase(text, kMailV3Prefix)) {
    // sizeof counts the terminator, so 20 characters go: "Microsoft Mail v3.0 IPM.Note" leaves
    // "IPM.Note".
    text.erase(0, sizeof kMailV3Prefix - 1);
    TrimChars(text, " \r\n\t");
  }
  return text;
}

}  // namespace

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && ::strncasecmp(text.c_str(), prefix, n) == 0;
}

bool TnefReader::ReadStreamBytes(void* destination, int32_t count) {
  // The position never passes the size, so the unsigned subtraction cannot wrap. A failed read
  // leaves the position unchanged.
  if (count < 0 || m_Input.size() - m_InputPosition < static_cast<uint64_t>(count)) return false;
  std::memcpy(destination, m_Input.data() + m_InputPosition, static_cast<size_t>(count));
  m_InputPosition += static_cast<uint64_t>(count);
  return true;
}

bool TnefReader::FindSignature() {
  uint32_t value = 0;
  // Steps by 4 bytes, so the signature is found just at offsets that are multiples of 4.
  while (ReadStreamBytes(&value, 4)) {
    if (value == kSignature) return true;
  }
  return false;
}

bool TnefReader::Decode(const uint8_t* bytes, int32_t length) {
  m_HasRelatedParts = false;
  m_Input.clear();
  m_InputPosition = 0;
  if (!bytes || length <= 0) return false;
  m_Input.assign(bytes, bytes + length);
  uint16_t key = 0;
  if (!FindSignature() || !ReadStreamBytes(&key, 2)) return false;
  while (m_InputPosition < m_Input.size()) {
    uint8_t level = 0;
    ReadStreamBytes(&level, 1);
    // Another level byte is passed over alone and the next byte is tried. A failed record returns
    // before FinishFields, so the fields made there are not filled.
    if ((level == 1 || level == 2) && !ParseAttributes()) return false;
  }
  FinishFields();
  return true;
}

bool TnefReader::ParseAttributes() {
  uint32_t identifier = 0;
  int32_t length = 0;
  if (!ReadStreamBytes(&identifier, 4) || !ReadStreamBytes(&length, 4)) return false;
  if (length < 0 || static_cast<uint64_t>(length) > m_Input.size() - m_InputPosition) return false;
  const uint8_t* data = m_Input.data() + m_InputPosition;
  m_InputPosition += static_cast<uint64_t>(length);
  // The low half picks the case: 0x00069003 arrives as 0x9003. data points into m_Input, so
  // whatever must outlive the next Decode has to be copied.
  HandleAttribute(static_cast<uint16_t>(identifier & 0xFFFF), data, length);
  // The checksum is skipped, not verified: writers are known to get it wrong.
  uint16_t checksum = 0;
  return ReadStreamBytes(&checksum, 2);
}

void TnefReader::HandleAttribute(uint16_t id, const uint8_t* data, int32_t length) {
  switch (id) {
    case 0x8005: ReadDate(m_DateSent, data, length); break;
    case 0x8006: ReadDate(m_DateReceived, data, length); break;
    case 0x8008: m_MessageClass = MessageClass(data, length); break;
    case 0x8009:
      m_MessageId = UpToNul(data, length);
      m_HasMessageId = true;
      break;
    case 0x800C: m_TextBody = ToUtf8(data, length); break;
    case 0x800F: m_AttachData.assign(data, data + length); break;
    case 0x8010: m_AttachTitle = ToUtf8(data, length); break;
    case 0x9002:
      // Without this reset an attachment lacking a title or data would inherit those of the one
      // before.
      m_AttachTitle.clear();
      m_AttachData.clear();
      break;
    case 0x9003: ParsePropertyList(*this, data, length); break;
    case 0x9004: ReadRecipients(data, length); break;
    case 0x9005: ReadAttachment(data, length); break;
    case 0x9007:
      if (length >= 4) std::memcpy(&m_CodePage, data, 4);
      break;
    default: break;
  }
}

void TnefReader::FinishFields() {
  m_SenderName = GetString(0x0C1A);
  m_SenderAddress = GetString(0x0C1F);
  m_Subject = GetString(0x0037);
  if (m_Subject.empty()) m_Subject = GetString(0x0070);
  m_RtfBody = GetRtfBody();
  m_HtmlBody = GetHtmlBody();
  const std::string charset = GetHtmlMetaCharset(m_HtmlBody.c_str());
  const UINT codePage = charset.empty() ? 0 : CharsetToCodePage(charset.c_str());
  // Code page 0 (no charset found or known) and UTF-8 leave the HTML as it is; others go through
  // UTF-16 to UTF-8.
  if (codePage != 0 && codePage != 65001) {
    BSTR wide = StringToBstr(m_HtmlBody.c_str(), codePage);
    m_HtmlBody = BstrToString(wide, 65001);
    SysFreeString(wide);
  }
  if (StartsWithNoCase(m_MessageClass, "IPM.Microsoft Mail.Read Receipt") ||
      StartsWithNoCase(m_MessageClass, "Report.IPM.Note.IPNRN")) {
    m_TextBody += ReadReceiptText();
  }
}

}  // namespace qp::outlook
