// Mail addresses as the header lines carry them: the stored form of an
// address, and the pair of display name and address formatted for a field.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::message {

// Without surrounding blanks, line breaks and angle brackets, and without
// single quotes when the address is wrapped in them.
std::string TrimMailAddress(std::string address);

// The charset label of an encoded word: the text itself when it is a valid
// charset token, else "utf-8", so no label can break the word or the line.
std::string HeaderCharsetLabel(const std::string& charset);

// Control characters (C0, DEL and C1) dropped, so a host-set text cannot
// start a header line of its own.
std::u16string WithoutControlChars(const char16_t* text);

// "\"name\" <address>" with the name as a header word, or the bare address
// when the name is empty or equals the address apart from letter case. The
// result is in the charset's bytes; null texts count as empty.
std::string FormatMailAddress(const char16_t* name, const char16_t* address, const char16_t* charset);

}  // namespace qp::message
