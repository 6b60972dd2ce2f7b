// How the DOM objects hand out what they read: new node and list objects,
// texts as BSTRs. A missing node is a null pointer with S_FALSE.
#pragma once

#include <string_view>
#include <vector>

#include "platform/xml/xml_dom_interfaces.h"
#include "platform/xml/xml_path.h"
#include "platform/xml/xml_tree.h"

namespace qp::xml {

HRESULT ReturnNode(const SharedTree& tree, const XmlNodeRef& ref, IXMLDOMNode** out);
HRESULT ReturnList(const SharedTree& tree, std::vector<XmlNodeRef> nodes, IXMLDOMNodeList** out);
HRESULT ReturnText(std::string_view text, BSTR* out);

}  // namespace qp::xml
