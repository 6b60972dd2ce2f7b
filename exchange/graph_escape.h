// Host texts made safe for their place in a Graph request: JSON string
// escapes in bodies, doubled single quotes in OData literals, and
// percent-encoding in URL paths and queries.
#pragma once

#include <string>
#include <string_view>

namespace qp::exchange {

// Every byte but A-Z, a-z, 0-9 and "-._~" as "%XX".
std::string GraphPercentEncode(std::string_view text);
// A query as written, with bytes outside the URI syntax (blanks, quotes
// of other kinds, control and 8-bit bytes) as "%XX".
std::string GraphQueryEncode(std::string_view query);
// The contents of a JSON string: '"' and '\' escaped, control bytes below
// 0x20 as \b \f \n \r \t or \u00XX; other bytes unchanged.
std::string GraphJsonEscape(std::string_view text);
// The contents of an OData string literal inside a query: single quotes
// doubled, then percent-encoded.
std::string GraphODataLiteral(std::string_view text);

}  // namespace qp::exchange
