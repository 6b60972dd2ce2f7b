// The makers of the HTTP protocols' back ends. Those back ends live in
// exchange/, above the client, so the module installs their makers when it
// loads (module/back_end_makers.cpp) and the client makes each back end on
// its first use; a protocol without a maker keeps UnbuiltBackEnd.
#pragma once

#include <memory>

#include "client/http_session.h"
#include "client/mail_back_end.h"

namespace qp::client {

using HttpBackEndMaker = std::unique_ptr<MailBackEnd> (*)(HttpSession& session);

// protocol is MailServer.Protocol (2, 3 or 4); null uninstalls.
void InstallHttpBackEndMaker(LONG protocol, HttpBackEndMaker maker);
// Null when none is installed for the protocol.
HttpBackEndMaker HttpBackEndMakerFor(LONG protocol);

}  // namespace qp::client
