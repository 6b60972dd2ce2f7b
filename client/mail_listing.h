// The client's listing, count and search over POP3 and IMAP4: commands
// through the client's transport steps, replies judged by the readers of
// pop3_listing.h, imap_listing.h and imap_search.h.
#pragma once

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "client/mail_listing_snapshot.h"
#include "frame/com_ptr.h"

class CMailClient;

namespace qp::client {

using MailInfoList = std::vector<frame::ComPtr<IMailInfo>>;

// The host's filter settings, read through the client's GetMailInfosParam;
// a ValueChanged of VARIANT_TRUE is reset so it forces exactly one reload.
void SnapshotGetMailInfosParam(CMailClient& client, GetMailInfosSnapshot* filter);
// Makes m_MailInfoList current: the cached listing stands while it is valid
// and the filters did not change.
bool LoadMailList(CMailClient& client);

bool Pop3ListMails(CMailClient& client);
bool Pop3GetMailCount(CMailClient& client, LONG* count);
bool ImapListMails(CMailClient& client, const GetMailInfosSnapshot& filter);
// UID SEARCH with the criteria, then UID FETCH of the matches into
// m_SearchResults. The fixed refusals for the protocols without search.
bool ImapUidSearch(CMailClient& client, const std::string& criteria);
bool ImapGetMailCount(CMailClient& client, LONG* count);
// SELECT of the client's selected folder; *reply holds the answer.
bool ImapSelectCurrent(CMailClient& client, std::string* reply);

// The methods after their guard: the listing as an array, the count of the
// protocol, the search results as an array.
bool GetMailInfosImpl(CMailClient& client, VARIANT* out);
bool GetMailCountImpl(CMailClient& client, LONG* count);
bool SearchMailImpl(CMailClient& client, BSTR condition, VARIANT* out);

// A VT_ARRAY | VT_VARIANT of VT_DISPATCH elements, each with its own
// reference. False (error stored) when the array cannot be made.
bool MailInfoArray(CMailClient& client, const MailInfoList& list, VARIANT* out);
// A new MailInfoCollection with every IMailInfo element of the array.
bool MailInfoCollectionOf(CMailClient& client, const VARIANT& array, IMailInfoCollection** out);

}  // namespace qp::client
