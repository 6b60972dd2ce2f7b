/*
 * Carries one request from body to judged answer: Send posts it with the settings gathered
 * beforehand, loads the reply into answer_ and reads its response code. Header must run before
 * Head, which copies the header text, and Select works on the answer of the last Send.
 */
#include "exchange/ews_call.h"

#include "exchange/com_failure.h"
#include "exchange/ews_sender.h"

namespace qp::exchange {

std::string EwsCall::Head() const { return EwsEnvelopeStart() + header_.text + "<s:Body>"; }

void EwsCall::ReportComFailure(const std::string& description, const char* fault) {
  exchange::ReportComFailure(s_, description, fault, false);
}

bool EwsCall::Send(const std::string& body, int flags, const char* operation, const char* fault, IMailInfo* info) {
  std::string url = EwsServiceUrl(s_.Server());
  std::string text;
  if (!EwsPost(s_, {url, body, flags, info, header_.anchor, bySize_, stop_}, &text)) return false;
  frame::ComPtr<IXMLDOMDocument> doc = NewDomDocument();
  DomFault dom;
  if (!doc || !LoadEwsAnswer(doc.get(), text, &answer_, &dom)) return Fault(dom, fault);
  EwsResponse response = ReadEwsResponse(answer_, operation, &dom);
  if (response.result == EwsResult::kNoAnswer) return Fault(dom, fault);
  // A refusal is recorded under the server's own code and message. With acceptErrors_ set it
  // passes as success, and the caller picks the usable items out of the answer.
  if (response.result == EwsResult::kError && !acceptErrors_) {
    s_.SetError(response.code.c_str(), 0, response.code + " " + response.message, false);
    return false;
  }
  return true;
}

DomNode EwsCall::Select(const char* operation, const char* child, DomFault* fault) const {
  return SelectNode(answer_.doc.get(), EwsResponsePath(operation, child, answer_.root), fault);
}

}  // namespace qp::exchange
