// Contact and meeting items of a TNEF stream: their vCard and calendar.
#include "message/mail.h"
#include "outlook/tnef_reader.h"

using qp::outlook::TnefReader;

std::string CMail::MeetingLinesFor(TnefReader& reader) { return reader.MeetingMethod(); }

std::string CMail::ContactCardFor(TnefReader&, const std::string&) { return {}; }
