// Small builders of MIME text for the composer: identifiers, base64 bodies
// and header lines made safe from host-edited values.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::message {

// A new GUID as 36 upper-case hexadecimal characters with hyphens, no
// braces; every MIME boundary and generated identifier is one.
std::string MakeUniqueId();

// The bytes in base64 in lines of 76 characters, CR LF behind each full
// line (a shorter last line is left open); empty for no bytes.
std::string Base64Lines(const BYTE* bytes, size_t count);

// A field name as RFC 5322 allows it: printable ASCII without blanks and
// without ":", at least one character.
bool IsFieldName(const std::string& name);

// A field value that cannot end the field early or start a new one: every
// line break (CR LF, a bare CR or a bare LF) becomes CR LF, followed by a
// blank when no blank or TAB follows already; trailing breaks and white
// space are dropped. Folded values keep their folding.
std::string FoldedFieldValue(const std::string& value);

// "name: value\r\n", or nothing when the name is not a field name.
std::string FieldLine(std::string name, const std::string& value);

}  // namespace qp::message
