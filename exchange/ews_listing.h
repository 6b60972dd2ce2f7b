// The message listing of Exchange Web Services: FindItem pages of the
// selected folder, filtered and sorted as the host's listing settings ask
// and cut to the SeqRange window, appended to the session's mail list as
// MailInfo items.
#pragma once

#include <string>

#include "client/http_session.h"
#include "client/mail_listing_snapshot.h"

namespace qp::exchange {

// Listing options the request reads.
enum : LONG {
  kListUnread = 0x2,
  kListRead = 0x4,
  kListEntryId = 0x20,
  kListDateRange = 0x40,
  kListOldestFirst = 0x80,
  kListCategories = 0x100,
  kListFollowUpFlag = 0x800,
};

// "<Restriction>...</Restriction>" (empty without terms) followed by the
// sort order of option 0x80.
std::string EwsRestrictionAndSort(const client::GetMailInfosSnapshot& filter);

// ParentFolderIds of the selected folder ("inbox" in any case: the
// distinguished inbox, of alias when set).
std::string EwsListSelector(const std::string& selectedFolder, const std::string& alias);

// Where the listing starts, how many items it wants (0: all) and how many
// a page asks for.
struct EwsListWindow {
  LONG offset = 0;
  LONG limit = 0;
  LONG pageSize = 500;
};
EwsListWindow EwsWindowOf(const std::string& seqRange, LONG pageSize);

// The FindItem body after the head (envelope start, header, "<s:Body>").
std::string FindItemBody(LONG options, LONG offset, LONG maxEntries, const std::string& restrictionAndSort,
                         const std::string& selector);

// Items a page asks for.
inline constexpr LONG kEwsPageSize = 500;

// Pages asked for before a listing that never reaches the server's last
// page is given up as failed.
inline constexpr int kEwsMaxListPages = 20000;
// Tests give the listing a small cap (0: kEwsMaxListPages again).
void SetEwsListPageCapForTesting(int pages);

// Appends the selected folder's messages to the session's mail list (which
// the caller emptied). Items of earlier pages stay on failure.
bool EwsListMails(client::HttpSession& session, const client::GetMailInfosSnapshot& filter);

}  // namespace qp::exchange
