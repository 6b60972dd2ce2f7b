// The MIME part text of one attachment or picture: header fields, an empty
// line and the bytes in base64 lines of 76 characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outlook/msg_record.h"

namespace qp::outlook {

// With a content id the part is inline ("Content-ID", no disposition);
// without one it is an attachment with a "filename". Line breaks in the
// texts are dropped, so no value can start a header line of its own.
MsgPart MakeBase64Part(const std::string& contentType, const std::string& fileName, const std::string& contentId,
                       std::vector<uint8_t> bytes);

// CR, LF and NUL replaced by blanks.
std::string OneLine(std::string text);

}  // namespace qp::outlook
