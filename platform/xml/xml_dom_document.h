// The document object ("MSXML.DOMDocument"). Each loadXML makes a new tree,
// so nodes read from an earlier load stay valid.
#pragma once

#include "platform/xml/xml_dom_node_members.h"

namespace qp::xml {

class DomDocument final : public DomNodeMembers<IXMLDOMDocument> {
 public:
  DomDocument();

  HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) override;
  HRESULT STDMETHODCALLTYPE loadXML(BSTR text, VARIANT_BOOL* loaded) override;

 protected:
  XmlNodeRef Ref() const override { return {tree_->Root(), {}}; }
  bool Answers(REFIID riid) const override;
  const IID& DispatchIid() const override { return IID_IXMLDOMDocument; }
};

}  // namespace qp::xml
