/*
 * Rewrites text byte by byte for the URL or JSON body it goes into, working on UTF-8 bytes and not
 * on characters. GraphODataLiteral has to run on a value before the assembled query passes through
 * GraphQueryEncode, which keeps "%" and so does not encode those escapes twice.
 */
#include "exchange/graph_escape.h"

#include <cstring>

namespace qp::exchange {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendPercent(std::string* out, unsigned char c) {
  *out += '%';
  *out += kHex[c >> 4];
  *out += kHex[c & 15];
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-._~", c);
}

}  // namespace

std::string GraphPercentEncode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // strchr also matches the terminating zero of its set, so a zero byte is tested first and
    // comes out as %00.
    if (c && Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      AppendPercent(&out, c);
    }
  }
  return out;
}

std::string GraphQueryEncode(std::string_view query) {
  // The reserved characters a query uses keep their meaning; "%" stays as
  // the escapes already made are kept.
  static const char kKept[] = "-._~:/?#[]@!$&'()*+,;=%";
  std::string out;
  for (unsigned char c : query) {
    if (c && (Unreserved(c) || std::strchr(kKept, c))) {
      out += static_cast<char>(c);
    } else {
      AppendPercent(&out, c);
    }
  }
  return out;
}

std::string GraphJsonEscape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// O'Brien becomes O''Brien, then O%27%27Brien; an ampersand becomes %26 and so stays inside the
// literal instead of starting a new query parameter.
std::string GraphODataLiteral(std::string_view text) {
  std::string doubled;
  for (char c : text) {
    doubled += c;
    if (c == '\'') doubled += '\'';
  }
  return GraphPercentEncode(doubled);
}

}  // namespace qp::exchange
