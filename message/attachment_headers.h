// What an attachment reads from its part's header block.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::message {

struct PartFields {
  std::string contentType;  // main value of Content-Type
  std::string charset;      // its charset parameter; UTF-16 and Unicode ones read as "utf-8"
  std::string contentId;    // without angle brackets and white space
  std::string name;         // a safe file name
};

// The header block of a part, through the LF of its last field line; the
// whole text when there is no blank line.
std::string PartHeaderText(const char* part);

// Where the fields begin: behind a boundary line left in front of the part.
const char* FirstFieldLine(const char* headerText);

// Reads the fields of the header text. codePage is the one the part's text
// is read in; a named part with a known charset replaces it by that
// charset's code page.
PartFields ReadPartFields(const std::string& headerText, LONG index, UINT& codePage);

}  // namespace qp::message
