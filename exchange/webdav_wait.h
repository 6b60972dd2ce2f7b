// The server side of the new-mail wait over Exchange WebDAV: a notification
// subscription for new mail on the selected folder (SUBSCRIBE), polled by
// the wait's worker (POLL), renewed before its granted lifetime ends, and
// removed (UNSUBSCRIBE) by the host once the worker has ended.
#pragma once

#include <cstdint>
#include <string>

#include "client/wait_state.h"
#include "exchange/webdav_sender.h"

namespace qp::exchange {

// Subscribes and starts the worker; no worker runs when it fails.
bool WebDavStartWait(WebDavContext& dav, client::WaitState& state);
// One POLL with its bookkeeping (worker thread); false ends the worker.
bool WebDavPollStep(WebDavContext& dav, client::WaitState& state);
// SUBSCRIBE with the subscription's id only: its lifetime starts anew.
bool WebDavRenewSubscription(WebDavContext& dav, const std::string& id);
bool WebDavUnsubscribe(WebDavContext& dav, const std::string& id);
// The host's end: the worker is woken and awaited, then the subscription
// removed, so the two threads never share a request.
bool WebDavEndWait(WebDavContext& dav, client::WaitState& state);

// The seconds of the answer's "Subscription-lifetime" value; 600 when it
// names none above 0.
LONG GrantedLifetime(std::string field);
// A minute before the granted lifetime ends.
bool RenewalDue(LONG lifetime, int64_t subscribedAt, int64_t now);

}  // namespace qp::exchange
