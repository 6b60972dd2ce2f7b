// Header fields across HeaderCollection objects: the caller's extra request
// fields read out, and an answer's fields appended as new HeaderItem
// objects followed by "HTTP-Response-Code".
#pragma once

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "platform/http/xml_http_interfaces.h"

namespace qp::exchange {

struct WebDavField {
  std::string name;
  std::string value;
};

// Every item in order; an item whose key or value is null is left out.
std::vector<WebDavField> ReadHeaderItems(IHeaderCollection* fields);

// Appends to out; an item that cannot be made is left out.
void AddAnswerFields(IServerXMLHTTPRequest2* request, LONG status, IHeaderCollection* out);

}  // namespace qp::exchange
