// The server side of the new-mail wait over Exchange Web Services: a pull
// subscription for new-mail events on the selected folder, polled with
// GetEvents by the wait's worker, renewed before it lapses, and removed by
// the host once the worker has ended.
#pragma once

#include <string>

#include "client/http_session.h"
#include "client/wait_state.h"

namespace qp::exchange {

// Minutes a subscription lives on the server and the renewal interval.
inline constexpr LONG kEwsSubscriptionMinutes = 10;

// Subscribes and starts the worker.
bool EwsStartWait(client::HttpSession& session, client::WaitState& state);
// One GetEvents with its bookkeeping (worker thread); false ends the worker.
bool EwsPollStep(client::HttpSession& session, client::WaitState& state);
// The host's end: the worker is woken and awaited, then the subscription
// removed, so the two threads never share the request object.
bool EwsEndWait(client::HttpSession& session, client::WaitState& state);

// The request bodies after the head (envelope start, header, "<s:Body>").
std::string SubscribeBody(const std::string& selectedFolder, const std::string& alias, LONG minutes);
std::string GetEventsBody(const std::string& subscription, const std::string& watermark);
std::string UnsubscribeBody(const std::string& subscription);

// Tests renew after this many seconds (below 0: at every step) instead of
// the interval less a minute; kNoRenewalSeam restores that.
inline constexpr int kNoRenewalSeam = 1 << 30;
void SetEwsRenewalAfterForTesting(int seconds);

}  // namespace qp::exchange
