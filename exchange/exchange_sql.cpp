/*
 * Escapes a value for SQL and XML in one pass, doubling the chosen quote and turning three XML
 * characters into entities: with the apostrophe as quote, a'b<c becomes a''b&lt;c.
 */
#include "exchange/exchange_sql.h"

namespace qp::exchange {

namespace {

std::string Quoted(std::string_view value, char quote) {
  std::string out;
  for (char c : value) {
    if (c == quote) {
      out += {quote, quote};
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string SqlXmlLiteral(std::string_view value) { return Quoted(value, '\''); }

std::string SqlXmlName(std::string_view value) { return Quoted(value, '"'); }

}  // namespace qp::exchange
