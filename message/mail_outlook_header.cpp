/*
 * Builds the Internet header block for an Outlook message, starting from the transport headers
 * stored in the record and filling gaps from its properties. The block is one growing string: most
 * steps look up a field in it and append a line only if it is absent, so what the transport
 * headers say comes first. The subject is the exception, as a differing property overrides the
 * field in what is reported to the caller. The empty line is added only at the very end, since
 * every step before it appends fields.
 */
#include <strings.h>

#include "base/header_fields.h"
#include "base/header_words.h"
#include "base/string_convert.h"
#include "base/string_helpers.h"
#include "message/address_format.h"
#include "message/mail_outlook.h"
#include "outlook/mime_part_text.h"
#include "platform/sys/time.h"

namespace qp::message {
namespace {

using outlook::MsgAddress;
using outlook::OneLine;

bool Missing(const std::string& block, const char* name) {
  std::string value;
  return !GetHeaderField(block.c_str(), name, value);
}

// The record's strings are UTF-8 while the formatter takes wide strings, hence the two
// conversions.
std::string Formatted(const std::string& name, const std::string& address) {
  return FormatMailAddress(MultiByteToWString(name.c_str(), 65001).c_str(),
                           MultiByteToWString(address.c_str(), 65001).c_str(), u"utf-8");
}

void AddList(std::string& block, const char* name, const std::vector<MsgAddress>& list) {
  if (!Missing(block, name)) return;
  std::string text;
  // Every address gets a separator and a folded line behind it; the trim below removes the one
  // left over at the end.
  for (const MsgAddress& a : list) text += Formatted(a.name, a.address) + ",\r\n\t";
  TrimChars(text, "\r\n\t ,");
  block += std::string(name) + ": " + text + "\r\n";
}

void AddIfMissing(std::string& block, const char* name, const std::string& value) {
  if (!value.empty() && Missing(block, name)) block += std::string(name) + ": " + OneLine(value) + "\r\n";
}

// The names are fixed English ones, as a mail date must not follow the host's locale. A time that
// cannot be converted is replaced by the current time.
std::string DateText(const FILETIME& utc) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  SYSTEMTIME st = {};
  if (!qp::sys::FileTimeToSystemTime(&utc, &st)) qp::sys::GetSystemTime(&st);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %u %s %04u %02u:%02u:%02u +0000", kDays[st.wDayOfWeek % 7], st.wDay,
                kMonths[(st.wMonth + 11) % 12], st.wYear, st.wHour, st.wMinute, st.wSecond);
  return text;
}

// If the field decodes to "Re: Plan" and the property says "Plan", the caller gets "Plan", the
// Subject field stays in the block, and its undecoded text is repeated as X-Original-Subject. With
// an empty or equal property the decoded field is used.
void AddSubject(std::string& block, const outlook::MsgRecord& record, UINT codePage, std::string* subject) {
  std::string field;
  if (GetHeaderField(block.c_str(), "Subject", field)) {
    DecodeHeaderWords(field.c_str(), *subject, codePage);
    if (!record.m_Subject.empty() && record.m_Subject != *subject) {
      block += "X-Original-Subject: " + field + "\r\n";
      *subject = record.m_Subject;
    }
    return;
  }
  block += "Subject: " + EncodeHeaderWord(OneLine(record.m_Subject).c_str(), "utf-8") + "\r\n";
  *subject = record.m_Subject;
}

}  // namespace

std::string BuildOutlookHeader(const outlook::MsgRecord& record, UINT codePage, std::string* subject) {
  // No empty line opens a block without transport headers: it would end
  // the header before its first field.
  std::string block = record.m_TransportHeaders;
  // Transport headers may end in an empty line of their own; left in place, it would turn all
  // fields appended below into body text.
  TrimChars(block, " \r\n\t");
  if (!block.empty()) block += "\r\n";
  if (Missing(block, "From")) block += "From: " + Formatted(record.m_SenderName, record.m_SenderAddress) + "\r\n";
  AddSubject(block, record, codePage, subject);
  AddList(block, "To", record.m_To);
  AddList(block, "Cc", record.m_Cc);
  AddList(block, "Bcc", record.m_Bcc);
  if (!record.m_ReceivedBy.empty()) block += "X-Received-By: " + OneLine(record.m_ReceivedBy) + "\r\n";
  AddIfMissing(block, "Message-ID", record.m_MessageId);
  AddIfMissing(block, "References", record.m_References);
  AddIfMissing(block, "In-Reply-To", record.m_InReplyTo);
  if (Missing(block, "Date")) block += "Date: " + DateText(record.m_SentTime) + "\r\n";
  if (Missing(block, "MIME-Version")) block += "MIME-Version: 1.0\r\n";
  // LoadOutlook relies on these exact two closing characters: for a signed message it cuts them
  // off so that the entity's own fields continue the header.
  return block + "\r\n";
}

}  // namespace qp::message
