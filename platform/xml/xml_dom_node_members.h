// The IXMLDOMNode members, shared by the document and the node objects: each
// reads the node that Ref() names in the tree the object holds.
#pragma once

#include "platform/xml/xml_bstr.h"
#include "platform/xml/xml_dom_object.h"
#include "platform/xml/xml_dom_results.h"
#include "platform/xml/xml_node_info.h"

namespace qp::xml {

// Derived classes supply only Ref(). Each member fetches it anew, so a document that has loaded
// another tree reads the new root, and passes tree_ on so that the returned object keeps the tree
// alive by itself.
template <class Interface>
class DomNodeMembers : public DomObject<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) override {
    // The temporary string lives until the full expression ends, so ReturnText may take it as a
    // view.
    return ReturnText(NodeName(Ref()), name);
  }
  HRESULT STDMETHODCALLTYPE get_nodeType(LONG* type) override {
    if (!type) return E_POINTER;
    *type = NodeKind(Ref());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** list) override {
    // A node without children gives an empty list with S_OK, not null.
    return ReturnList(tree_, ChildNodes(Ref()), list);
  }
  HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** child) override {
    return ReturnNode(tree_, FirstChild(Ref()), child);
  }
  HRESULT STDMETHODCALLTYPE get_lastChild(IXMLDOMNode** child) override {
    return ReturnNode(tree_, LastChild(Ref()), child);
  }
  HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** sibling) override {
    return ReturnNode(tree_, NextSibling(Ref()), sibling);
  }
  HRESULT STDMETHODCALLTYPE get_text(BSTR* text) override {
    return ReturnText(NodeText(Ref()), text);
  }
  HRESULT STDMETHODCALLTYPE selectNodes(BSTR path, IXMLDOMNodeList** list) override {
    return ReturnList(tree_, Select(path), list);
  }
  HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR path, IXMLDOMNode** node) override {
    // Collects every match and then keeps the first; an empty result becomes an empty ref, hence
    // null with S_FALSE.
    std::vector<XmlNodeRef> nodes = Select(path);
    return ReturnNode(tree_, nodes.empty() ? XmlNodeRef{} : nodes.front(), node);
  }

 protected:
  explicit DomNodeMembers(SharedTree tree) : tree_(std::move(tree)) {}
  virtual XmlNodeRef Ref() const = 0;

  // Owns the pugixml nodes that refs merely point into, so a ref must not outlive it.
  SharedTree tree_;

 private:
  std::vector<XmlNodeRef> Select(BSTR path) const {
    XmlNodeRef ref = Ref();
    // An attribute cannot be the start of a path, so it selects nothing.
    if (ref.attribute) return {};
    return SelectNodes(ref.node, BstrView(path));
  }
};

}  // namespace qp::xml
