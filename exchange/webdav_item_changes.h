// The message changes of Exchange WebDAV, one request each: store a
// message into a folder (PUT), copy or move it (COPY, MOVE with a
// Destination), delete it (DELETE), set its read mark (PROPPATCH). A
// message is its href (the MailInfo's UIDL), a folder its href (the
// Imap4Folder's UID). A stored, copied or moved message gets a name of
// its own in the target folder, made from the time and a counter.
#pragma once

#include <string>
#include <string_view>

#include "QuillpostObj.h"
#include "exchange/webdav_sender.h"

namespace qp::exchange {

// The counter the new item names take their last digits from.
struct WebDavItemNames {
  LONG counter = 0;
  // The time-stamp name with ".EML"; the counter advances (after 90: 0),
  // whether or not the request then succeeds.
  std::string Next();
};

// The folder's href without "/" at its ends, "/" and the next name.
std::string NewItemUrl(IImap4Folder* folder, WebDavItemNames& names);
// The PROPPATCH body that sets the read mark (only VARIANT_TRUE is read).
std::string ReadUpdateBody(VARIANT_BOOL read);

bool WebDavAppend(WebDavContext& dav, WebDavItemNames& names, IImap4Folder* folder, std::string_view message);
bool WebDavCopy(WebDavContext& dav, WebDavItemNames& names, IMailInfo* info, IImap4Folder* folder);
// On success the MailInfo is Deleted: nothing stands at its href now.
bool WebDavMove(WebDavContext& dav, WebDavItemNames& names, IMailInfo* info, IImap4Folder* folder);
bool WebDavDelete(WebDavContext& dav, IMailInfo* info);
// On success the MailInfo is read exactly when the flag is VARIANT_TRUE.
bool WebDavMarkAsRead(WebDavContext& dav, IMailInfo* info, VARIANT_BOOL read);

}  // namespace qp::exchange
