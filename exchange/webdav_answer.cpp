/*
 * Parses a multistatus answer and collects its response nodes, stopping at the first DOM failure;
 * WebDavReadFailure then turns the recorded fault into the session's error. Load appends to the
 * nodes already held, so each answer needs its own object.
 */
#include "exchange/webdav_answer.h"

#include "exchange/com_failure.h"
#include "exchange/com_text.h"

namespace qp::exchange {

bool WebDavAnswer::Load(const std::string& answer, DomFault* fault) {
  doc_ = NewDomDocument();
  if (!doc_) return false;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (fault->Fail(doc_->loadXML(Bstr(answer).get(), &loaded)) || loaded != VARIANT_TRUE) return false;
  DomNode root = SelectNode(doc_.get(), "a:multistatus", fault);
  if (!root) return false;
  frame::ComPtr<IXMLDOMNodeList> list;
  if (fault->Fail(root->selectNodes(Bstr("a:response").get(), list.put()))) return false;
  LONG length = 0;
  if (list && fault->Fail(list->get_length(&length))) return false;
  for (LONG i = 0; i < length; ++i) {
    DomNode node;
    // A missing node fails the whole load, so a caller does not take a shortened list for a
    // complete one.
    if (fault->Fail(list->get_item(i, node.put())) || !node) return false;
    responses_.push_back(std::move(node));
  }
  return true;
}

bool WebDavReadFailure(client::HttpSession& session, const DomFault& fault) {
  ReportComFailure(session, fault.description, kWebDavXmlFault, false);
  return false;
}

}  // namespace qp::exchange
