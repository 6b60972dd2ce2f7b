// Creation of the request object, for the module's class factory; no
// libcurl header comes with it.
#pragma once

#include <atomic>

#include "platform/http/xml_http_interfaces.h"

namespace qp::http {

// A new request object with one reference; null when out of memory.
IServerXMLHTTPRequest2* NewServerXmlHttp();

// The live request objects, which keep the module loaded.
std::atomic<long>& LiveRequestObjects();

}  // namespace qp::http
