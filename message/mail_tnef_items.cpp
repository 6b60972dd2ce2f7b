// Contact and meeting items of a TNEF stream: their vCard, and the meeting
// lines the carrying Mail supplies from its own addresses.
#include <strings.h>

#include "base/format_string.h"
#include "message/mail.h"
#include "message/utf8_bstr.h"
#include "outlook/tnef_reader.h"

using qp::outlook::TnefReader;

namespace {

// One person for a calendar line, in UTF-8; both texts are empty for a null address.
struct Party {
  std::string name, address;
};

// An empty name is replaced by the address.
Party PartyOf(IMailAddress* address) {
  Party party;
  if (!address) return party;
  BSTR text = nullptr;
  if (SUCCEEDED(address->get_Name(&text))) party.name = qp::message::BstrToUtf8(text);
  SysFreeString(text);
  // Reset because the first string is already freed; if get_Address failed without setting it, the
  // next SysFreeString would free it twice.
  text = nullptr;
  if (SUCCEEDED(address->get_Address(&text))) party.address = qp::message::BstrToUtf8(text);
  SysFreeString(text);
  if (party.name.empty()) party.name = party.address;
  return party;
}

}  // namespace

// A response gets one line, with the sender as the attendee and the status taken from the message
// class. Otherwise each To, Cc and Bcc address gets a line of its own, ended by a line break. Both
// read the address members without parsing, so they see only what has been loaded into this Mail.
std::string CMail::MeetingResponseLines(const std::string& messageClass) {
  if (qp::outlook::IsResponseClass(messageClass)) {
    if (!m_From) return {};
    const Party p = PartyOf(m_From.get());
    return FormatString("ATTENDEE;PARTSTAT=%s;CN=%s:MAILTO:%s", qp::outlook::ResponseStatus(messageClass),
                        p.name.c_str(), p.address.c_str());
  }
  std::string lines;
  for (const AddressArray* list : {&m_To, &m_Cc, &m_Bcc}) {
    for (const auto& address : *list) {
      const Party p = PartyOf(address.get());
      lines += FormatString("ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=%s:MAILTO:%s",
                            p.name.c_str(), p.address.c_str()) +
               "\r\n";
    }
  }
  return lines;
}

std::string CMail::MeetingOrganizerLine(const std::string& method) {
  // In a reply the sender is the one who answers, not the organizer, so no line is made.
  if (::strcasecmp(method.c_str(), "reply") == 0 || !m_From) return {};
  const Party p = PartyOf(m_From.get());
  return FormatString("ORGANIZER;CN=%s:MAILTO:%s", p.name.c_str(), p.address.c_str());
}

std::string CMail::MeetingLinesFor(TnefReader& reader) {
  // Both lines are set before MeetingToICalendar runs, as the calendar is made from the reader's
  // state at that moment. The method returned goes into the Content-Type of the calendar part.
  reader.m_AttendeeLines = MeetingResponseLines(reader.m_MessageClass);
  reader.m_OrganizerLine = MeetingOrganizerLine(reader.MeetingMethod());
  reader.MeetingToICalendar();
  return reader.MeetingMethod();
}

std::string CMail::ContactCardFor(TnefReader& reader, const std::string& note) {
  // Other item classes give an empty string, which MapiItemToMime takes to mean that there is no
  // vCard part.
  return ::strcasecmp(reader.m_MessageClass.c_str(), "IPM.Contact") == 0 ? reader.ContactToVCard(note) : std::string();
}
