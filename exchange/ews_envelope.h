// The pieces every Exchange Web Services request is built from: the
// service URL, the envelope start and the SOAP header with the requested
// server version and the optional impersonation, which also yields the
// mailbox the X-AnchorMailbox header names.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "client/http_session.h"

namespace qp::exchange {

// "Server", with "/ews/exchange.asmx" when it holds no "/", and "https://"
// (SSLConnection) or "http://" unless it begins with "http".
std::string EwsServiceUrl(IMailServer* server);

// The XML declaration and the envelope start tag (prefixes s and t).
std::string EwsEnvelopeStart();

struct EwsHeader {
  std::string text;    // "<s:Header>...</s:Header>"
  std::string anchor;  // the impersonated mailbox, unescaped; empty: none
};

// exchange2013 asks for that server version, else Exchange2007_SP1. False
// (error 87 recorded) when the impersonated mailbox holds CR, LF or NUL,
// which no request may carry.
bool BuildEwsHeader(client::HttpSession& session, bool exchange2013, EwsHeader* header);

}  // namespace qp::exchange
