// The WebDAV listing and count of the selected folder: one SEARCH with an
// Exchange SQL query each, sent to the mailbox URL, the folder named in
// the query; a SeqRange window travels as the "Range" field.
#pragma once

#include <string>

#include "client/mail_listing_snapshot.h"
#include "exchange/webdav_sender.h"

namespace qp::exchange {

// The SEARCH bodies for the folder's href.
std::string MailListQuery(const client::GetMailInfosSnapshot& filter, const std::string& folder);
std::string MailCountQuery(const std::string& folder);

// "rows=a-b" or "rows=a-" from a SeqRange of positions counted from 1;
// empty when it asks for no window.
std::string RowsRange(const std::string& seqRange);

// Appends one MailInfo per message to the session's mail list.
bool WebDavListMails(WebDavContext& dav, const client::GetMailInfosSnapshot& filter);
bool WebDavGetMailCount(WebDavContext& dav, LONG* count);

}  // namespace qp::exchange
