// The nodes a path selected, or a node's children, in document order.
#pragma once

#include <vector>

#include "platform/xml/xml_dom_object.h"
#include "platform/xml/xml_dom_interfaces.h"
#include "platform/xml/xml_path.h"
#include "platform/xml/xml_tree.h"

namespace qp::xml {

class DomNodeList final : public DomObject<IXMLDOMNodeList> {
 public:
  DomNodeList(SharedTree tree, std::vector<XmlNodeRef> nodes)
      : tree_(std::move(tree)), nodes_(std::move(nodes)) {}

  // Null with S_FALSE for an index outside the list.
  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** node) override;
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override;

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IXMLDOMNodeList; }
  const IID& DispatchIid() const override { return IID_IXMLDOMNodeList; }

 private:
  SharedTree tree_;
  std::vector<XmlNodeRef> nodes_;
};

}  // namespace qp::xml
