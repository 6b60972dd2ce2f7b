// The request object of WebDAV and the forms login: "MSXML2.ServerXMLHTTP",
// a new one for every request.
#pragma once

#include "frame/com_ptr.h"
#include "platform/http/xml_http_interfaces.h"

namespace qp::exchange {

inline constexpr char kWebDavCreateFailed[] =
    "Failed to create XML HTTP Object, please make sure you install MSXML 3.0 on your machine.\r\n";

// Null when none can be made.
frame::ComPtr<IServerXMLHTTPRequest2> MakeWebDavXmlHttp();

}  // namespace qp::exchange
