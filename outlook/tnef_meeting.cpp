// Meeting and appointment items of a TNEF stream as iCalendar text with
// one VEVENT.
#include <strings.h>

#include <cstring>

#include "base/format_string.h"
#include "base/header_addresses.h"
#include "outlook/ical_text.h"
#include "outlook/tnef_reader.h"
#include "platform/sys/time.h"

namespace qp::outlook {
namespace {

// The second prefix also covers responses and cancellations, whose class names extend it.
bool IsCalendarClass(const std::string& messageClass) {
  return StartsWithNoCase(messageClass, "IPM.Microsoft Schedule.") ||
         StartsWithNoCase(messageClass, "IPM.Schedule.Meeting") || StartsWithNoCase(messageClass, "IPM.Appointment");
}

bool Is(const std::string& messageClass, const char* a, const char* b) {
  return ::strcasecmp(messageClass.c_str(), a) == 0 || ::strcasecmp(messageClass.c_str(), b) == 0;
}

// "DTSTART:20240102T093000Z" ... of a FILETIME property with 8 bytes.
std::string TimeLine(const TnefAttribute* attribute, const char* name) {
  // A missing or short value gives an empty string, so the caller can append the result unchecked
  // and the line is simply left out.
  if (!attribute || attribute->length < 8) return {};
  FILETIME ft;
  // Copied out because the byte buffer need not be aligned for a FILETIME.
  std::memcpy(&ft, attribute->data.data(), 8);
  SYSTEMTIME t;
  if (!qp::sys::FileTimeToSystemTime(&ft, &t)) return {};
  // The closing Z marks UTC, and the time is printed without any shift.
  return FormatString("%s:%04d%02d%02dT%02d%02d%02dZ\r\n", name, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                      t.wSecond);
}

}  // namespace

bool IsResponseClass(const std::string& messageClass) {
  return StartsWithNoCase(messageClass, "IPM.Microsoft Schedule.MtgResp") ||
         StartsWithNoCase(messageClass, "IPM.Schedule.Meeting.Resp.");
}

// Compares whole class names, unlike the prefix tests around it. A class that is neither tentative
// nor declined counts as accepted.
const char* ResponseStatus(const std::string& messageClass) {
  if (Is(messageClass, "IPM.Schedule.Meeting.Resp.Tent", "IPM.Microsoft Schedule.MtgRespA")) return "TENTATIVE";
  if (Is(messageClass, "IPM.Schedule.Meeting.Resp.Neg", "IPM.Microsoft Schedule.MtgRespN")) return "DECLINED";
  return "ACCEPTED";
}

std::string TnefReader::MeetingMethod() const {
  // Responses are tested first, then cancellations; whatever remains, a plain appointment
  // included, is a request.
  if (IsResponseClass(m_MessageClass)) return "REPLY";
  if (StartsWithNoCase(m_MessageClass, "IPM.Microsoft Schedule.MtgCncl") ||
      StartsWithNoCase(m_MessageClass, "IPM.Schedule.Meeting.Canceled")) {
    return "CANCEL";
  }
  return "REQUEST";
}

const std::string& TnefReader::MeetingAttendeeLines() {
  // The lines are built once and kept, so the recipients and the sender must be read before the
  // first call. An empty result is not remembered and is worked out again.
  if (!m_AttendeeLines.empty()) return m_AttendeeLines;
  if (IsResponseClass(m_MessageClass)) {
    // In a response the only attendee is the sender who answers; the address serves as the name
    // when there is none.
    const std::string& name = m_SenderName.empty() ? m_SenderAddress : m_SenderName;
    // This single line carries no line break, while those built from the recipients each end in
    // one; AppointmentToICalendar accepts both.
    m_AttendeeLines = FormatString("ATTENDEE;PARTSTAT=%s;CN=%s:MAILTO:%s", ResponseStatus(m_MessageClass),
                                   name.c_str(), m_SenderAddress.c_str());
    return m_AttendeeLines;
  }
  for (const auto* list : {&m_To, &m_Cc, &m_Bcc}) {
    for (const std::string& text : *list) {
      std::string name, address;
      // The recipient lists hold finished header text, so name and address are taken apart again
      // here.
      ParseAddress(text.c_str(), name, address, m_CodePage, true);
      m_AttendeeLines += FormatString("ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=%s:MAILTO:%s",
                                      name.c_str(), address.c_str()) +
                         "\r\n";
    }
  }
  return m_AttendeeLines;
}

void TnefReader::MeetingToICalendar() {
  // Runs ahead of the class check below, so the attendee and organizer lines are filled for other
  // message classes too; only the calendar text depends on the class.
  MeetingAttendeeLines();
  const std::string method = MeetingMethod();
  // An organizer line that is already set stays. A reply gets none made up from the sender, who is
  // the attendee there.
  if (m_OrganizerLine.empty() && method != "REPLY") {
    m_OrganizerLine = FormatString("ORGANIZER;CN=%s:MAILTO:%s", m_SenderName.c_str(), m_SenderAddress.c_str());
  }
  if (!IsCalendarClass(m_MessageClass)) return;
  m_Calendar = AppointmentToICalendar("METHOD:" + method + "\r\n", m_Subject, m_OrganizerLine, m_AttendeeLines);
}

// Builds the calendar from the stream's properties and the lines passed in. Many values have a
// second property to fall back on, and optional lines are left out when nothing is found.
std::string TnefReader::AppointmentToICalendar(const std::string& methodLine, const std::string& subject,
                                               const std::string& organizer, const std::string& attendees) const {
  const TnefAttribute* uid = GetAttribute(0x0003);
  if (!uid) uid = GetAttribute(0x0023);
  // An event without an identifier is not written at all; the result is empty.
  if (!uid) return {};
  std::string out = "BEGIN:VCALENDAR\r\nPRODID:Quillpost VCAL Convertor 2007\r\nVERSION:2.0\r\n" + methodLine +
                    "BEGIN:VEVENT\r\n" + FoldICalendarLine(organizer);
  // Folding works on single lines, so the block is cut at each line break. "A", a break and "B"
  // give two lines; a break at the very end adds no empty third.
  for (size_t start = 0; start < attendees.size();) {
    const size_t end = attendees.find("\r\n", start);
    out += FoldICalendarLine(attendees.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? attendees.size() : end + 2;
  }
  std::string title = GetString(0x0037);
  if (title.empty()) title = GetString(0x0070);
  // The message subject is the last resort, after both properties.
  if (title.empty()) title = subject;
  out += EscapeICalendarText("DESCRIPTION:" + title);
  std::string hex;
  // Each byte becomes two lower-case digits, leading zero included: 04 00 1F gives "04001f".
  for (uint32_t i = 0; i < uid->length; ++i) hex += FormatString("%02x", uid->data[i]);
  out += EscapeICalendarText("UID:" + hex);
  const TnefAttribute* sequence = GetAttribute(0x8201);
  // A missing sequence, or one that is not four bytes long, is written as 0.
  out += FormatString("SEQUENCE:%d\r\n", sequence && sequence->length == 4 ? static_cast<int>(sequence->U32()) : 0);
  const std::string topic = GetString(0x0070);
  if (!topic.empty()) out += EscapeICalendarText(FormatString("SUMMARY:%s", topic.c_str()));
  std::string location = GetString(0x0002);
  if (location.empty()) location = GetString(0x8208);
  if (!location.empty()) out += EscapeICalendarText(FormatString("LOCATION:%s", location.c_str()));
  const TnefAttribute* start = GetAttribute(0x820D);
  const TnefAttribute* end = GetAttribute(0x820E);
  // Each time is looked up under a first property and then a second; with neither, TimeLine
  // receives null and the line is omitted.
  out += TimeLine(start ? start : GetAttribute(0x8516), "DTSTART");
  out += TimeLine(end ? end : GetAttribute(0x8517), "DTEND");
  out += TimeLine(GetAttribute(0x0039), "DTSTAMP");
  const TnefAttribute* privacy = GetAttribute(0x8506);
  // Only a four-byte value other than zero makes the event private; a missing one leaves it
  // public.
  out += privacy && privacy->length == 4 && privacy->U32() != 0 ? "CLASS:PRIVATE\r\n" : "CLASS:PUBLIC\r\n";
  if (const TnefAttribute* recur = GetAttribute(0x8216)) {
    const TnefAttribute* interval = GetAttribute(0x0011);
    // The rule data is limited to the value's own bytes, and an interval shorter than two bytes is
    // passed as null, like a missing one.
    out += RecurrenceToRRule(std::span<const uint8_t>(recur->data.data(), recur->size),
                             interval && interval->length >= 2 ? interval : nullptr);
  }
  return out + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

}  // namespace qp::outlook
