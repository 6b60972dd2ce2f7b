/*
 * Implements the document object over a shared tree that starts out empty and is replaced as a
 * whole by each load; the inherited node members then read the new tree's root.
 */
#include "platform/xml/xml_dom_document.h"

#include <new>

#include "platform/xml/xml_dom_factory.h"

namespace qp::xml {

DomDocument::DomDocument() : DomNodeMembers(std::make_shared<XmlTree>()) {}

bool DomDocument::Answers(REFIID riid) const {
  return riid == IID_IXMLDOMNode || riid == IID_IXMLDOMDocument;
}

HRESULT DomDocument::get_documentElement(IXMLDOMElement** element) {
  if (!element) return E_POINTER;
  IXMLDOMNode* node = nullptr;
  HRESULT hr = ReturnNode(tree_, {tree_->DocumentElement(), {}}, &node);
  *element = static_cast<IXMLDOMElement*>(node);  // every node object implements it
  return hr;
}

HRESULT DomDocument::loadXML(BSTR text, VARIANT_BOOL* loaded) {
  auto tree = std::make_shared<XmlTree>();
  // Loads into a fresh tree, because node and list objects may still share the old one.
  bool ok = tree->Load(BstrView(text));
  tree_ = std::move(tree);
  if (loaded) *loaded = ok ? VARIANT_TRUE : VARIANT_FALSE;
  // S_FALSE is a success code, so SUCCEEDED alone does not show that the text loaded.
  return ok ? S_OK : S_FALSE;
}

IXMLDOMDocument* NewDomDocument() { return new (std::nothrow) DomDocument(); }

}  // namespace qp::xml
