// What a node reads as: its name, its kind and its text, as the DOM names
// them ("#text", "#comment", ...; kinds 1 element to 9 document).
#pragma once

#include <string>
#include <vector>

#include "platform/xml/xml_path.h"

namespace qp::xml {

enum XmlNodeKind : long {
  kElementNode = 1,
  kAttributeNode = 2,
  kTextNode = 3,
  kCdataNode = 4,
  kProcessingInstructionNode = 7,
  kCommentNode = 8,
  kDocumentNode = 9,
};

std::string NodeName(const XmlNodeRef& ref);
XmlNodeKind NodeKind(const XmlNodeRef& ref);

// For an element or the document: all descendant text and CDATA, joined in
// document order; for any other node its own value.
std::string NodeText(const XmlNodeRef& ref);

}  // namespace qp::xml

namespace qp::xml {

// The tree around a node; attributes have no children or siblings here.
std::vector<XmlNodeRef> ChildNodes(const XmlNodeRef& ref);
XmlNodeRef FirstChild(const XmlNodeRef& ref);
XmlNodeRef LastChild(const XmlNodeRef& ref);
XmlNodeRef NextSibling(const XmlNodeRef& ref);

}  // namespace qp::xml
