// Values placed into the single-quoted literals of Exchange SQL, which
// itself stands in an XML request body.
#pragma once

#include <string>
#include <string_view>

namespace qp::exchange {

// Apostrophes doubled (the literal cannot be left) and "&", "<" and ">" as
// XML entities.
std::string SqlXmlLiteral(std::string_view value);

// The same for a double-quoted name: double quotes doubled.
std::string SqlXmlName(std::string_view value);

}  // namespace qp::exchange
