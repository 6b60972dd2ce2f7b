/*
 * Decides which interfaces a node object shows and reads attributes; both depend on whether its
 * ref is an element, since one class serves all node kinds.
 */
#include "platform/xml/xml_dom_node.h"

#include <string>

#include "platform/core/utf8.h"

namespace qp::xml {

bool DomNode::IsElement() const { return !ref_.attribute && ref_.node.type() == pugi::node_element; }

bool DomNode::Answers(REFIID riid) const {
  return riid == IID_IXMLDOMNode || (riid == IID_IXMLDOMElement && IsElement());
}

const IID& DomNode::DispatchIid() const {
  // Keeps getAttribute out of late binding for nodes that are not elements.
  return IsElement() ? IID_IXMLDOMElement : IID_IXMLDOMNode;
}

HRESULT DomNode::getAttribute(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  value->vt = VT_NULL;
  std::string key = qp::core::Utf8FromUtf16(BstrView(name));
  pugi::xml_attribute attribute = IsElement() ? ref_.node.attribute(key.c_str()) : pugi::xml_attribute();
  if (!attribute) return S_FALSE;
  value->bstrVal = BstrFromUtf8(attribute.value());
  if (!value->bstrVal) return E_OUTOFMEMORY;
  // Set only once the string exists, so a failed allocation leaves a valid VT_NULL.
  value->vt = VT_BSTR;
  return S_OK;
}

}  // namespace qp::xml
