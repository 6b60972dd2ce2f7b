// The listing, count and search over POP3 and IMAP4: commands through the
// back end's session, replies judged by the readers of pop3_listing.h,
// imap_listing.h and imap_search.h.
#pragma once

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "client/back_end_session.h"
#include "client/mail_listing_snapshot.h"
#include "frame/com_ptr.h"

namespace qp::client {

class ImapDialogue;

// LIST and UIDL into the state's mail list.
bool Pop3ListMails(BackEndSession& session);
bool Pop3GetMailCount(BackEndSession& session, LONG* count);
bool ImapListMails(ImapDialogue& imap, const GetMailInfosSnapshot& filter);
// UID SEARCH with the criteria, then UID FETCH of the matches into the
// state's search results.
bool ImapUidSearch(ImapDialogue& imap, const std::string& criteria);
bool ImapGetMailCount(ImapDialogue& imap, LONG* count);
// SELECT of the selected folder; *reply holds the answer.
bool ImapSelectCurrent(ImapDialogue& imap, std::string* reply);

// A VT_ARRAY | VT_VARIANT of VT_DISPATCH elements, each with its own
// reference. False (error stored) when the array cannot be made.
bool MailInfoArray(BackEndSession& session, const MailInfoList& list, VARIANT* out);
// A new MailInfoCollection with every IMailInfo element of the array.
bool MailInfoCollectionOf(BackEndSession& session, const VARIANT& array, IMailInfoCollection** out);

}  // namespace qp::client
