// Parsers for header text: RFC 822 dates, the last occurrence of a field,
// and the helpers of the report analysis (address splitting is the core's).
#pragma once

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "message/message_header.h"

namespace qp::message {

// The local time of an RFC 822 date (the text after the last ";" when there
// is one). False when it does not parse or a field is out of range.
bool ParseRfc822Date(const char* text, SYSTEMTIME& local);

// True when the field occurs in the header that begins at start; value is
// its last occurrence.
bool CollectHeaderLines(const char* start, const char* name, std::string& value);

bool IsHeaderLine(const char* line);
qp::frame::ComPtr<IHeaderItem> LineToHeaderItem(const char* line);
void ParseReportRecipients(const char* status, std::vector<std::string>& list);

}  // namespace qp::message
