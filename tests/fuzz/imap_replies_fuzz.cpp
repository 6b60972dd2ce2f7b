// IMAP4 reply data as a hostile server may send it, through every parser of
// the client's untagged lines: LIST/LSUB entries, FETCH lines, the EXISTS
// count of SELECT, SEARCH results and the lines of a running IDLE.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/idle_lines.h"
#include "client/imap_list_parse.h"
#include "client/imap_listing.h"
#include "client/imap_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the kept count of the IDLE scan.
  LONG kept = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  for (std::string_view keyword : {"LIST", "LSUB"}) qp::client::ParseListEntries(text, keyword);
  std::vector<qp::client::ImapFetchEntry> entries;
  qp::client::ParseImapFetchLines(text, "A0003", &entries);
  for (const qp::client::ImapFetchEntry& entry : entries)
    if (entry.size < 0) std::abort();
  if (qp::client::ParseExistsCount(text) < 0) std::abort();
  qp::client::SelectShowsEmpty(text);
  qp::client::ParseSearchUids(text, "A0003");

  qp::client::IdleScan scan = qp::client::ScanIdleLines(text, "A0004", &kept);
  if (kept < 0) std::abort();
  if (scan.completed && scan.completion.empty()) std::abort();
  return 0;
}
