/*
 * Builds mail header text from the XML properties of one Exchange item. ComposeEwsHeaderBlock runs
 * the steps in order, each appending whole lines to the same block: the transport headers, then
 * From, To and Cc, and the item's own fields only if no transport header was found. DOM errors
 * gather in the shared DomFault, which the steps check because an absent node and a failed call
 * both come back as null. EwsDateLine turns the creation time into a local Date line.
 */
#include "exchange/ews_header_block.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "base/format_string.h"
#include "base/header_words.h"
#include "base/string_helpers.h"
#include "exchange/com_text.h"
#include "exchange/exchange_text.h"
#include "platform/sys/time.h"

namespace qp::exchange {
namespace {

constexpr char kBlanks[] = " \r\n\t";

// The search resumes behind the inserted text. Otherwise replacing LF with CR LF would find the LF
// it just wrote and never end. find must not be empty.
std::string ReplaceAllText(std::string text, const std::string& find, const std::string& with) {
  for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + with.size()))
    text.replace(at, find.size(), with);
  return text;
}

// A subject the server already sends as encoded words keeps its words.
std::string SubjectValue(const std::string& text) {
  if (text.find("=?") != std::string::npos && text.find("?=") != std::string::npos) return text;
  return EncodeHeaderWord(text.c_str(), "utf-8");
}

// Sets *any only once a header is written, so an item with an empty header list still gets its own
// fields.
bool TransportHeaders(IXMLDOMNode* item, std::string* block, bool* any, DomFault* fault) {
  frame::ComPtr<IXMLDOMNodeList> list;
  if (fault->Fail(item->selectNodes(Bstr("t:InternetMessageHeaders/t:InternetMessageHeader").get(), list.put())))
    return false;
  LONG length = 0;
  // A null list leaves length at 0, so the loop below doesn't touch it.
  if (list && fault->Fail(list->get_length(&length))) return false;
  for (LONG i = 0; i < length; ++i) {
    DomNode node;
    std::string name;
    Bstr text;
    if (fault->Fail(list->get_item(i, node.put())) || !node || !AttributeText(node.get(), "HeaderName", &name, fault) ||
        fault->Fail(node->get_text(text.put())))
      return false;
    // The XML reader gives folded lines LF alone; the block keeps CR LF.
    std::string value = ReplaceAllText(ReplaceAllText(text.Utf8(), "\r\n", "\n"), "\n", "\r\n");
    if (strcasecmp(name.c_str(), "Subject") == 0) value = SubjectValue(value);
    // A line break left at the end of the value would put an empty line into the block, and an
    // empty line ends a mail header.
    TrimChars(value, kBlanks);
    *block += name + ": " + value + "\r\n";
    *any = true;
  }
  return true;
}

// Empty when there is no address, even if a name is present, and callers then leave the mailbox
// out. A DOM failure shows only in fault.
std::string MailboxText(IXMLDOMNode* mailbox, DomFault* fault) {
  std::string name, address;
  NodeText(mailbox, "t:Name", &name, fault);
  NodeText(mailbox, "t:EmailAddress", &address, fault);
  return address.empty() ? "" : FormatNameAddress(name, address);
}

bool AddressLine(IXMLDOMNode* item, const char* property, const char* field, std::string* block, DomFault* fault) {
  DomNode list = SelectNode(item, property, fault);
  // An item without this property is a success with no line written; only a recorded fault makes
  // it false.
  if (!list) return !fault->failed;
  frame::ComPtr<IXMLDOMNodeList> boxes;
  if (fault->Fail(list->selectNodes(Bstr("t:Mailbox").get(), boxes.put()))) return false;
  LONG length = 0;
  if (boxes && fault->Fail(boxes->get_length(&length))) return false;
  std::string joined;
  for (LONG i = 0; i < length; ++i) {
    DomNode box;
    if (fault->Fail(boxes->get_item(i, box.put()))) return false;
    std::string text = MailboxText(box.get(), fault);
    // Each address is followed by a comma and a folded line break, and the trim below takes off
    // the last one. Addresses A and B give "To: A," CR LF, tab, "B" CR LF.
    if (!text.empty()) joined += text + ",\r\n\t";
  }
  TrimChars(joined, ", \r\n\t");
  if (!joined.empty()) *block += std::string(field) + ": " + joined + "\r\n";
  return !fault->failed;
}

bool FromLine(IXMLDOMNode* item, std::string* block, DomFault* fault) {
  DomNode from = SelectNode(item, "t:From/t:Mailbox", fault);
  std::string text = from ? MailboxText(from.get(), fault) : "";
  if (!text.empty()) *block += "From: " + text + "\r\n";
  return !fault->failed;
}

// Properties the item lacks are skipped one by one. Nothing is returned, so the caller has to look
// at fault afterwards.
void OwnFields(IXMLDOMNode* item, std::string* block, DomFault* fault) {
  std::string text;
  if (NodeText(item, "t:Subject", &text, fault)) *block += "Subject: " + SubjectValue(text) + "\r\n";
  if (NodeText(item, "t:InternetMessageId", &text, fault)) *block += "Message-ID: " + text + "\r\n";
  if (NodeText(item, "t:HasAttachments", &text, fault))
    *block += strcasecmp(text.c_str(), "false") == 0 ? "Content-Type: multiple/alternative\r\n"
                                                     : "Content-Type: multiple/mixed\r\n";
  if (NodeText(item, "t:DateTimeCreated", &text, fault)) *block += EwsDateLine(text) + "MIME-Version: 1.0\r\n";
}

// atoi stops at the first non-digit, so each field ends at its separator: in
// "2024-03-05T10:20:30", position 5 gives 3.
int Field(const std::string& text, size_t at) { return std::atoi(text.c_str() + at); }

}  // namespace

std::string EwsDateLine(const std::string& utcText) {
  // 19 characters reach through the seconds. What follows, such as a "Z" or fractions, is ignored,
  // and the time is taken as UTC.
  if (utcText.size() < 19) return "";
  SYSTEMTIME utc{};
  utc.wYear = static_cast<WORD>(Field(utcText, 0));
  utc.wMonth = static_cast<WORD>(Field(utcText, 5));
  utc.wDay = static_cast<WORD>(Field(utcText, 8));
  utc.wHour = static_cast<WORD>(Field(utcText, 11));
  utc.wMinute = static_cast<WORD>(Field(utcText, 14));
  utc.wSecond = static_cast<WORD>(Field(utcText, 17));
  SYSTEMTIME local{};
  // The zone's rules of that date, for the local time and the offset alike.
  if (!sys::SystemTimeToLocalTime(&utc, &local)) return "";
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int offset = sys::LocalOffsetMinutesAt(&utc);
  // Turns minutes into hhmm digits: -330 gives 330 / 60 * 100 = 500, plus 30, so 530, printed as
  // "-0530". The sign is chosen separately, so the number itself is never negative.
  int hhmm = std::abs(offset) / 60 * 100 + std::abs(offset) % 60;
  // The remainders keep both indexes inside their tables; month 1 maps to 0 and month 12 to 11.
  return FormatString("Date: %s, %d %s %04d %02d:%02d:%02d %c%4.4d\r\n", kDays[local.wDayOfWeek % 7], local.wDay,
                      kMonths[(local.wMonth + 11) % 12], local.wYear, local.wHour, local.wMinute, local.wSecond,
                      offset > 0 ? '+' : '-', hhmm);
}

// Lines are appended as each step succeeds, so after a false return block may hold part of the
// headers.
bool ComposeEwsHeaderBlock(IXMLDOMNode* item, std::string* block, DomFault* fault) {
  bool transport = false;
  if (!TransportHeaders(item, block, &transport, fault) || !FromLine(item, block, fault) ||
      !AddressLine(item, "t:ToRecipients", "To", block, fault) || !AddressLine(item, "t:CcRecipients", "Cc", block, fault))
    return false;
  if (!transport) OwnFields(item, block, fault);
  return !fault->failed;
}

}  // namespace qp::exchange
