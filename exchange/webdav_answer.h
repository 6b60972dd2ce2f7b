// Reading a WebDAV multistatus answer with the platform's XML DOM, by the
// prefixes Exchange writes ("a:" for DAV:, "d:" for urn:schemas:httpmail:),
// matched as written. An answer that is not XML, or whose document is not
// "a:multistatus" (an HTML page, another server's prefixes), is no answer.
#pragma once

#include <string>
#include <vector>

#include "client/http_session.h"
#include "exchange/dom_nodes.h"

namespace qp::exchange {

// The fixed text of the exception rule for the WebDAV readers.
inline constexpr char kWebDavXmlFault[] = "Invalid XML Parser error.";

class WebDavAnswer {
 public:
  // False when the answer is no multistatus document or a DOM call failed
  // (fault); an empty multistatus loads with no responses.
  bool Load(const std::string& answer, DomFault* fault);
  // The "a:multistatus/a:response" nodes in document order.
  const std::vector<DomNode>& Responses() const { return responses_; }

 private:
  frame::ComPtr<IXMLDOMDocument> doc_;
  std::vector<DomNode> responses_;
};

// The exception rule: "500" and the fault's description, or the fixed text.
bool WebDavReadFailure(client::HttpSession& session, const DomFault& fault);

}  // namespace qp::exchange
