// Parsers for header text: address splitting, RFC 822 dates, the last
// occurrence of a field, and the helpers of the report analysis.
#pragma once

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"

namespace qp::message {

// Display name (UTF-8, decoded) and address of one address text;
// lastCodePage, when given, receives the code page of the name's last
// encoded word.
void SplitNameAndAddress(const char* text, std::string& name, std::string& address, UINT codePage,
                         UINT* lastCodePage = nullptr);

// The local time of an RFC 822 date (the text after the last ";" when there
// is one). False when it does not parse or a field is out of range.
bool ParseRfc822Date(const char* text, SYSTEMTIME& local);

// True when the field occurs in the header that begins at start; value is
// its last occurrence.
bool CollectHeaderLines(const char* start, const char* name, std::string& value);

bool IsHeaderLine(const char* line);
qp::frame::ComPtr<IHeaderItem> LineToHeaderItem(const char* line);
void ParseReportRecipients(const char* status, std::vector<std::string>& list);

// The code page of the charset of the last RFC 2047 word in value; 0 when
// there is none or its charset is unknown.
UINT LastEncodedWordCodePage(const char* value);

}  // namespace qp::message
