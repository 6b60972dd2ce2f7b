// Taking server reply lines apart: tokens with bracketed and quoted groups
// kept whole (IMAP4 LIST and LSUB lines), the IMAP4 literal marker, and a
// display name with its address.
#pragma once

#include <string>
#include <vector>

#include "platform/com/types.h"

namespace qp::client {

// Cuts text into tokens at separators met outside any group. A group runs
// from an opener to its closer (the closer at the same place in closers);
// nested openers count, and for a quote (opener and closer alike) every
// further quote closes. A group that text follows directly stays one token
// with that text. Tokens are trimmed of blanks, CR, LF and TAB, then of the
// separators; empty ones are dropped. Null or empty text: no tokens.
void SplitBracketed(const char* text, std::vector<std::string>& tokens, const char* openers,
                    const char* closers, const char* separators);

// True when the line ends with "{digits}"; *position is then the index of
// that "{".
bool HasLiteralMarker(const std::string& line, LONG* position);

// "Name <address>" (or a bare address): the name without quotes, angle
// brackets and escaped quotes at its ends, RFC 2047 words decoded (other
// 8-bit text read in codePage), as UTF-8; the address without quotes and
// angle brackets.
void ParseNameAddress(const char* text, std::string& name, std::string& address, UINT codePage);

}  // namespace qp::client
