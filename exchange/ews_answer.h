// Reading an Exchange Web Services answer: the document, the node paths
// below the operation's response message (with the prefixes the server
// wrote, "s:" or "soap:"), and the response-code rule.
#pragma once

#include <string>

#include "exchange/dom_nodes.h"

namespace qp::exchange {

struct EwsAnswer {
  frame::ComPtr<IXMLDOMDocument> doc;
  bool loaded = false;
  std::string root;  // nodeName of the document's last child; "" when none
};

// Loads the UTF-8 answer into doc (kept by out). False only when the DOM
// call itself failed (fault).
bool LoadEwsAnswer(IXMLDOMDocument* doc, const std::string& answer, EwsAnswer* out, DomFault* fault);

// "<s|soap>:Envelope/<s|soap>:Body/m:<op>Response/m:ResponseMessages/
// m:<op>ResponseMessage/<child>"; child may be empty (the message itself).
std::string EwsResponsePath(const char* operation, const char* child, const std::string& root);

enum class EwsResult {
  kSuccess,   // the response code begins with NoError
  kError,     // the server's code and text (code, message)
  kNoAnswer,  // no XML or no response message: not an answer at all
};

struct EwsResponse {
  EwsResult result = EwsResult::kNoAnswer;
  std::string code;
  std::string message;
};

// The response-code rule on a loaded answer. A 2xx body that is not XML,
// or holds no response message of the operation, is kNoAnswer, never a
// success.
EwsResponse ReadEwsResponse(const EwsAnswer& answer, const char* operation, DomFault* fault);

// A decimal count: leading digits after blanks and a sign; 0 when there
// are none; held to the range of a LONG instead of overflowing.
LONG ParseEwsCount(const std::string& text);

}  // namespace qp::exchange
