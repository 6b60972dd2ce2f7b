// IMAP4 listing replies taken apart, apart from any I/O: the FETCH lines of
// UID, RFC822.SIZE and FLAGS, the EXISTS count of SELECT, and the date text
// of SINCE and BEFORE.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/types.h"

namespace qp::client {

struct ImapFetchEntry {
  std::string uid;
  LONG size = 0;      // clamped to 32 bits
  std::string flags;  // "(\\SEEN $LABEL1)": upper case, in parentheses; "" without FLAGS
  bool read = false;
  bool deleted = false;
};

// Each complete line of data (a reply's untagged part) that holds "FETCH "
// and "UID " gives one entry; other lines (EXISTS, EXPUNGE, flag updates
// without UID) are passed over. Parsing stops at a line that begins with
// tag.
void ParseImapFetchLines(std::string_view data, std::string_view tag, std::vector<ImapFetchEntry>* entries);

// The count of the first "n EXISTS" line of a SELECT reply; 0 without one.
LONG ParseExistsCount(std::string_view reply);
// The SELECT reply announces an empty folder (" 0 EXISTS\r\n").
bool SelectShowsEmpty(std::string_view reply);

// "5-MAR-2024"; false when the DATE has no calendar date.
bool FormatImapDate(DATE date, std::string* text);

// Index of word in text, ASCII case ignored; npos when absent.
size_t FindAsciiNoCase(std::string_view text, std::string_view word);

}  // namespace qp::client
