// The Exchange forms login: the mailbox URL, the user and the password
// posted to the server's login form, and every cookie of the answer kept
// for the WebDAV requests that follow. Nothing of it is recorded on its
// normal path (the body holds the password).
#pragma once

#include "QuillpostObj.h"
#include "exchange/webdav_sender.h"

namespace qp::exchange {

// True when the answer carried at least two cookies (dav.cookies then
// holds them); false with the error record filled, or cancelled.
bool ExchangeFormLogin(WebDavContext& dav, IMailServer* server);

}  // namespace qp::exchange
