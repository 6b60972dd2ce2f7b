// Where the Exchange senders get their request object: the platform's
// server XML HTTP request by ProgID, unless a test has installed a maker of
// its own (a recording stand-in).
#pragma once

#include "frame/com_ptr.h"
#include "platform/http/xml_http_interfaces.h"

namespace qp::exchange {

// Makes one object with one reference in *out; a failure status otherwise.
using XmlHttpMaker = HRESULT (*)(IServerXMLHTTPRequest2** out);

// "MSXML2.ServerXMLHTTP.6.0", or what the installed maker gives; null
// when neither gives an object.
frame::ComPtr<IServerXMLHTTPRequest2> MakeServerXmlHttp();

// Null restores the platform's object.
void SetXmlHttpMakerForTesting(XmlHttpMaker maker);

}  // namespace qp::exchange
