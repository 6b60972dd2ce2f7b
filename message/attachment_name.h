// The file name of an attachment: gathering RFC 2231 continuations, and
// turning whatever a part calls itself into a safe, bounded file name.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::message {

// The values of every parameter whose name begins with key (any case), in
// order and without one pair of surrounding quotes, joined into one text:
// filename*0* and filename*1* come back as one value to decode.
std::string CollectHeaderParam(const char* value, const char* key);

// Names longer than 128 bytes keep at most 128 bytes of the base and 10 of
// the extension (dot included), never cutting a UTF-8 character.
void LimitFileNameLength(std::string& name);

// The decoded name made safe: no folder part, trimmed, the default name
// ("ATTACH%03d" and the content type's extension) when nothing or only dots
// remain, reserved characters and control bytes as "_", bounded length.
std::string SafeAttachmentName(std::string name, LONG index, const std::string& contentType);

}  // namespace qp::message
