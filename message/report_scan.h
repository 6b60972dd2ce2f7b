// Scanners of the report analysis: fields of a machine-readable status
// text, the remote server's words in a bounce, its SMTP reply code, the
// first e-mail address of a text and header lines a bounce quotes.
#pragma once

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"

namespace qp::message {

// The value of the first line that begins with name (compared without
// regard to case), with its continuation lines joined by one blank.
std::string ReportFindField(const char* name, const char* text);
// The paragraph of a bounce text that holds the remote server's words;
// "500 unknow error" when there is none.
std::string ExtractRemoteError(const char* text);
// The first three-digit 4xx or 5xx code that stands alone; "500" otherwise.
std::string SmtpReplyCode(const std::string& text);
// The first address around an "@"; empty when it has no delimiter on either side.
std::string FirstMailAddress(const std::string& text);
// The "Name: value" fields quoted in a text, as header items.
qp::frame::ComPtr<IHeaderCollection> ScanBounceHeaders(const std::string& text);
// The recipients of a status text, each once in a row, joined with ", ".
std::string ReportRecipients(const char* status);

}  // namespace qp::message
