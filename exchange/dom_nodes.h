// Reading an answer through the platform's XML DOM interfaces: a new
// document by ProgID, nodes by path, texts and attributes in UTF-8. A
// failed DOM call ends the reader; its description (possibly empty) goes
// into the fault text for the exception rule.
#pragma once

#include <string>

#include "frame/com_ptr.h"
#include "platform/xml/xml_dom_interfaces.h"

namespace qp::exchange {

using DomNode = frame::ComPtr<IXMLDOMNode>;

// "MSXML.DOMDocument"; null when it cannot be made.
frame::ComPtr<IXMLDOMDocument> NewDomDocument();

// A failed DOM call: its description, or empty.
struct DomFault {
  bool failed = false;
  std::string description;
  bool Fail(HRESULT hr);
};

// Null when nothing matches (or the call failed, noted in fault).
DomNode SelectNode(IXMLDOMNode* from, const std::string& path, DomFault* fault);
// False when the node is missing or its text cannot be read.
bool NodeText(IXMLDOMNode* from, const std::string& path, std::string* text, DomFault* fault);
// False when the node is not an element or has no such attribute.
bool AttributeText(IXMLDOMNode* node, const char* name, std::string* text, DomFault* fault);

}  // namespace qp::exchange
