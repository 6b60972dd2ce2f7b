/*
 * Answers what a ref is called, what kind it is, what text it holds and which nodes surround it.
 * Each function tests the attribute half of the ref first, because an attribute ref carries a node
 * as well and would otherwise be read as that node.
 */
#include "platform/xml/xml_node_info.h"

namespace qp::xml {

namespace {

bool IsText(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

void AppendDescendantText(pugi::xml_node node, std::string* out) {
  // Iterative walk in document order: a deep document must not exhaust the stack.
  pugi::xml_node current = node.first_child();
  // For <a>x<b>y</b>z</a> this appends x, enters b for y, climbs back to b, moves on to z and
  // climbs to a, which ends the walk with "xyz". A node without children never enters the loop.
  while (current && current != node) {
    if (IsText(current)) out->append(current.value());
    if (current.first_child()) {
      current = current.first_child();
      continue;
    }
    while (current != node && !current.next_sibling()) current = current.parent();
    // Reaching node again means its whole subtree is done; its own siblings must not be visited.
    if (current != node) current = current.next_sibling();
  }
}

}  // namespace

std::string NodeName(const XmlNodeRef& ref) {
  if (ref.attribute) return ref.attribute.name();
  switch (ref.node.type()) {
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    case pugi::node_document: return "#document";
    // Elements and processing instructions have names of their own.
    default: return ref.node.name();
  }
}

XmlNodeKind NodeKind(const XmlNodeRef& ref) {
  if (ref.attribute) return kAttributeNode;
  switch (ref.node.type()) {
    case pugi::node_pcdata: return kTextNode;
    case pugi::node_cdata: return kCdataNode;
    case pugi::node_comment: return kCommentNode;
    case pugi::node_document: return kDocumentNode;
    case pugi::node_pi:
    // The <?xml ...?> declaration is a separate type in pugixml but reads as a processing
    // instruction here.
    case pugi::node_declaration: return kProcessingInstructionNode;
    default: return kElementNode;
  }
}

std::string NodeText(const XmlNodeRef& ref) {
  if (ref.attribute) return ref.attribute.value();
  pugi::xml_node_type type = ref.node.type();
  // Text, CDATA and comments return their value directly; comments inside an element are left out
  // of its text by IsText.
  if (type != pugi::node_element && type != pugi::node_document) return ref.node.value();
  std::string text;
  AppendDescendantText(ref.node, &text);
  return text;
}

}  // namespace qp::xml

namespace qp::xml {

std::vector<XmlNodeRef> ChildNodes(const XmlNodeRef& ref) {
  std::vector<XmlNodeRef> children;
  if (ref.attribute) return children;
  // The empty second half marks each ref as a node rather than an attribute.
  for (pugi::xml_node child : ref.node.children()) children.push_back({child, {}});
  return children;
}

XmlNodeRef FirstChild(const XmlNodeRef& ref) {
  // Without a child pugixml returns a null node, so the ref is empty just as for an attribute, and
  // callers need only one test.
  return ref.attribute ? XmlNodeRef{} : XmlNodeRef{ref.node.first_child(), {}};
}

XmlNodeRef LastChild(const XmlNodeRef& ref) {
  return ref.attribute ? XmlNodeRef{} : XmlNodeRef{ref.node.last_child(), {}};
}

XmlNodeRef NextSibling(const XmlNodeRef& ref) {
  return ref.attribute ? XmlNodeRef{} : XmlNodeRef{ref.node.next_sibling(), {}};
}

}  // namespace qp::xml
