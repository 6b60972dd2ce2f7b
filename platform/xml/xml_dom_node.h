// A node of a loaded document: an element (which also answers
// IXMLDOMElement), a text, comment or processing instruction, or an
// attribute reached by an "@name" step.
#pragma once

#include "platform/xml/xml_dom_node_members.h"

namespace qp::xml {

class DomNode final : public DomNodeMembers<IXMLDOMElement> {
 public:
  DomNode(SharedTree tree, const XmlNodeRef& ref) : DomNodeMembers(std::move(tree)), ref_(ref) {}

  HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) override;

 protected:
  XmlNodeRef Ref() const override { return ref_; }
  bool Answers(REFIID riid) const override;
  const IID& DispatchIid() const override;

 private:
  bool IsElement() const;

  XmlNodeRef ref_;
};

}  // namespace qp::xml
