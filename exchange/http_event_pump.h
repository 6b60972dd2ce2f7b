// The event step an HTTP request runs before it starts and in each
// one-second wait: OnConnected and OnAuthorized once per connection,
// simulated upload or download progress, and OnIdle.
#pragma once

#include "QuillpostObj.h"
#include "client/http_session.h"

namespace qp::exchange {

// HttpEventFlags: what a request reports besides OnIdle.
enum HttpEventFlag : int {
  kHttpFireConnected = 1,  // OnConnected and OnAuthorized, once per connection
  kHttpUpload = 2,         // OnSendingDataStream(position, total)
  kHttpDownload = 4,       // OnReceivingDataStream(info, position, total)
};

// False when a handler cancelled (the session's cancelled flag is set).
// Progress and OnIdle fire only on the owner thread; on any other thread
// (the new-mail wait's worker) they are skipped.
bool PumpHttpEvents(client::HttpSession& session, int flags, LONG position, LONG total, IMailInfo* info);

}  // namespace qp::exchange
