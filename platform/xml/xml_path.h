// The node paths the readers write: steps separated by '/', each matching a
// child element by its qualified name exactly as written in the document
// (prefix included, no namespace lookup), "*" for any element, "." for the
// node itself, and a last step "@name" for an attribute. A leading '/' starts
// at the document. Results come in document order.
#pragma once

#include <pugixml.hpp>

#include <string_view>
#include <vector>

namespace qp::xml {

// An element, another child node, or an attribute of an element.
struct XmlNodeRef {
  pugi::xml_node node;
  pugi::xml_attribute attribute;  // set for an attribute; node is then its owner
};

// Every node the path reaches from context; empty for a path that is not of
// this form.
std::vector<XmlNodeRef> SelectNodes(pugi::xml_node context, std::u16string_view path);

// The first of them in document order, or an empty reference.
XmlNodeRef SelectSingleNode(pugi::xml_node context, std::u16string_view path);

}  // namespace qp::xml
