// The calls on the request object that the WebDAV sender and the forms
// login share: the asynchronous open with the account's login, and one
// pass of the wait for the answer.
#pragma once

#include <string>

#include "platform/http/xml_http_interfaces.h"

namespace qp::exchange {

// open(verb, url, asynchronous, user, password).
HRESULT OpenWithLogin(IServerXMLHTTPRequest2* request, const std::string& verb, const std::string& url,
                      const std::string& user, const std::string& password);

// *completed when the answer is in; else waits up to one second for it.
HRESULT WaitOneSecond(IServerXMLHTTPRequest2* request, bool* completed);

}  // namespace qp::exchange
