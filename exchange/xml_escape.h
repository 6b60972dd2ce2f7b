// Text placed into an XML request: the five predefined entities of XML 1.0.
#pragma once

#include <string>
#include <string_view>

namespace qp::exchange {

std::string XmlEscape(std::string_view text);

}  // namespace qp::exchange
