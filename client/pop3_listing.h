// POP3 LIST, UIDL and STAT replies taken apart, apart from any I/O: the
// transport's reader collects the bytes, these functions judge them.
//
// Message numbers are kept as the server printed them: a listing taken after
// a DELE in the same session has gaps, and RETR/DELE must name the message
// the host saw, never its position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/com/types.h"

namespace qp::client {

struct Pop3ListEntry {
  LONG number = 0;  // as printed in the LIST line
  LONG size = 0;    // octets, clamped to 32 bits
};

struct Pop3UidlEntry {
  LONG number = 0;
  std::string uidl;
};

// Where the multi-line body (after the status line) ends: the index after
// its first line that is exactly ".", which starts the body (an empty
// listing) or follows "\r\n"; npos until it has arrived. A UIDL that ends in
// "." makes a line ending ".\r\n" that is not the end. A caller that adds
// to the body as it arrives passes from: bytes before it hold no end.
size_t Pop3MultiLineEnd(std::string_view body, size_t from = 0);

// Decimal digits at the start of text (after blanks and tabs), clamped to
// 0..0x7FFFFFFF; no digits give 0.
LONG ParseClampedNumber(std::string_view text);

// The lines of a LIST body up to the "." line. False when a line has no
// blank or tab (the caller refuses with the whole listing).
bool ParsePop3List(std::string_view body, std::vector<Pop3ListEntry>* entries);
// The lines of a UIDL body, likewise.
bool ParsePop3Uidl(std::string_view body, std::vector<Pop3UidlEntry>* entries);
// The UIDL entries by message number (the first entry wins when a server
// lists a number twice); views into the entries, which must outlive it.
using Pop3UidlIndex = std::unordered_map<LONG, std::string_view>;
Pop3UidlIndex IndexUidls(const std::vector<Pop3UidlEntry>& uidls);
// The UIDL listed for number; empty when the server listed none.
std::string UidlForNumber(const Pop3UidlIndex& uidls, LONG number);

// The count of a STAT reply "+OK count size". False when the reply does not
// give both a count and a size.
bool ParsePop3StatCount(std::string_view reply, LONG* count);

}  // namespace qp::client
