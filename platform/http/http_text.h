// Text between the wire and automation strings: request texts go out as
// UTF-8, a response body is decoded by its charset (UTF-8 when it names
// none), and status and header lines keep their bytes one to one.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/oleauto.h"

namespace qp::http {

std::string Utf8FromBstr(BSTR text);

// A new BSTR with the body decoded; null when out of memory.
BSTR DecodeBody(const std::string& body, const std::string& charset);

// A new BSTR with each byte as the character of that number (Latin-1).
BSTR Latin1Bstr(std::string_view bytes);

}  // namespace qp::http
