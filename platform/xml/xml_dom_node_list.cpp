/*
 * Serves a fixed snapshot of node refs, creating a new node object on each item read.
 */
#include "platform/xml/xml_dom_node_list.h"

#include "platform/xml/xml_dom_results.h"

namespace qp::xml {

HRESULT DomNodeList::get_item(LONG index, IXMLDOMNode** node) {
  bool inside = index >= 0 && static_cast<size_t>(index) < nodes_.size();
  // Index 2 of a two-node list passes an empty ref, which ReturnNode reports as missing.
  return ReturnNode(tree_, inside ? nodes_[static_cast<size_t>(index)] : XmlNodeRef{}, node);
}

HRESULT DomNodeList::get_length(LONG* length) {
  if (!length) return E_POINTER;
  *length = static_cast<LONG>(nodes_.size());
  return S_OK;
}

}  // namespace qp::xml
