// An Outlook message presented as Internet mail: the header block made from
// its transport headers and properties, and the MIME text that carries its
// bodies and attachments for the Mail's parsers.
#pragma once

#include <string>

#include "outlook/msg_record.h"
#include "platform/com/types.h"

namespace qp::message {

// The header block, ending with its empty line. Fields the transport
// headers already hold are not repeated; *subject receives the subject the
// Mail presents (decoded in codePage where it comes from a field).
std::string BuildOutlookHeader(const outlook::MsgRecord& record, UINT codePage, std::string* subject);

// A whole MIME message: the header block without its own Content-Type,
// Content-Transfer-Encoding and Content-Disposition fields, then the text
// and HTML bodies (UTF-8, base64) and the attachment parts.
std::string BuildOutlookMime(const outlook::MsgRecord& record, const std::string& header);

}  // namespace qp::message
