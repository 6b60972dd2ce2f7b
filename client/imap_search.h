// IMAP4 search, apart from any I/O: the search key made from the listing
// filters, the UIDs of a UID SEARCH reply, and their UID FETCH batches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/mail_listing_snapshot.h"

namespace qp::client {

// The listing takes the search path (a text filter, or the unseen, seen or
// date options).
bool SnapshotNeedsSearch(const GetMailInfosSnapshot& filter);

// The search key of the filters. False, with the last-error value 87, when
// a value cannot go into a command line: a text with CR, LF or NUL, a range
// that is not an IMAP4 sequence set, a header field name that is not an
// atom, or a date without a calendar date.
bool BuildSearchKey(const GetMailInfosSnapshot& filter, std::string* key);

// Digits, "*", ":" and "," only, not empty.
bool IsImapSequenceSet(std::string_view text);

// The UIDs of the SEARCH lines of a reply's untagged part, blank-separated.
std::string ParseSearchUids(std::string_view data, std::string_view tag);

// The UID list cut into comma-separated sets of about 10240 characters, cut
// only at blanks.
std::vector<std::string> UidFetchBatches(std::string_view uids);

}  // namespace qp::client
