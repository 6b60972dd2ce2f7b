// The entries of IMAP4 LIST and LSUB answers. Only untagged "* LIST" and
// "* LSUB" lines are entries: the tagged completion (Dovecot's "A0003 OK
// List completed (0.001 + 0.000 secs).") and any other line never become
// a folder. Names arrive as atoms, quoted strings or literals and are
// returned as their true value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qp::client {

struct ImapListEntry {
  std::string flags;      // the flag list as received, parentheses included
  std::string delimiter;  // the hierarchy delimiter; empty for NIL (no hierarchy)
  std::string mailbox;    // the server's name, quotes and escapes removed
};

// The entries of the lines of data whose second word is keyword ("LIST" or
// "LSUB", ASCII case ignored), in order. A line that is not a complete
// entry is skipped, literals in it included.
std::vector<ImapListEntry> ParseListEntries(std::string_view data, std::string_view keyword);

}  // namespace qp::client
