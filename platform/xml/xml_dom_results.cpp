/*
 * Wraps refs and text into objects the caller owns, checking the out pointer before anything is
 * allocated.
 */
#include "platform/xml/xml_dom_results.h"

#include <new>

#include "platform/xml/xml_bstr.h"
#include "platform/xml/xml_dom_node.h"
#include "platform/xml/xml_dom_node_list.h"

namespace qp::xml {

HRESULT ReturnNode(const SharedTree& tree, const XmlNodeRef& ref, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An attribute ref must carry its node too, or it would count as missing here.
  if (!ref.node) return S_FALSE;
  // The object starts with one reference, which passes to the caller without an AddRef.
  auto* node = new (std::nothrow) DomNode(tree, ref);
  if (!node) return E_OUTOFMEMORY;
  *out = node;
  return S_OK;
}

HRESULT ReturnList(const SharedTree& tree, std::vector<XmlNodeRef> nodes, IXMLDOMNodeList** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) DomNodeList(tree, std::move(nodes));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT ReturnText(std::string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = BstrFromUtf8(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qp::xml
