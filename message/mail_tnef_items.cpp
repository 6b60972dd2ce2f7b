// Contact and meeting items of a TNEF stream: their vCard and calendar.
#include <strings.h>

#include "message/mail.h"
#include "outlook/tnef_reader.h"

using qp::outlook::TnefReader;

std::string CMail::MeetingLinesFor(TnefReader& reader) { return reader.MeetingMethod(); }

std::string CMail::ContactCardFor(TnefReader& reader, const std::string& note) {
  return ::strcasecmp(reader.m_MessageClass.c_str(), "IPM.Contact") == 0 ? reader.ContactToVCard(note) : std::string();
}
