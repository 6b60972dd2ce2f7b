#include "platform/xml/xml_tree.h"

#include <algorithm>
#include <vector>

#include "platform/core/utf8.h"

namespace qp::xml {

namespace {

// Declarations, comments and processing instructions are kept as nodes; the
// DOCTYPE is parsed only so that it can be refused.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration |
                                 pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

// pugixml takes what XML forbids at the top: a DOCTYPE (refused here), text,
// and more than one element.
bool TopLevelAllowed(const pugi::xml_document& doc) {
  int elements = 0;
  for (pugi::xml_node child : doc.children()) {
    pugi::xml_node_type type = child.type();
    if (type == pugi::node_doctype || type == pugi::node_pcdata || type == pugi::node_cdata) return false;
    if (type == pugi::node_element) ++elements;
  }
  return elements == 1;
}

bool UniqueAttributes(pugi::xml_node element) {
  std::vector<std::string_view> names;
  for (pugi::xml_attribute attribute : element.attributes()) names.emplace_back(attribute.name());
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// pugixml also keeps a repeated attribute, which XML forbids.
struct AttributeCheck : pugi::xml_tree_walker {
  bool unique = true;
  bool for_each(pugi::xml_node& node) override {
    if (node.type() == pugi::node_element && node.first_attribute()) unique = UniqueAttributes(node);
    return unique;
  }
};

bool WellFormed(pugi::xml_document& doc) {
  if (!TopLevelAllowed(doc)) return false;
  AttributeCheck check;
  doc.traverse(check);
  return check.unique;
}

}  // namespace

bool XmlTree::Load(std::u16string_view text) { return LoadUtf8(qp::core::Utf8FromUtf16(text)); }

bool XmlTree::LoadUtf8(std::string_view text) {
  doc_.reset();
  pugi::xml_parse_result result =
      doc_.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
  if (result && WellFormed(doc_)) return true;
  doc_.reset();
  return false;
}

}  // namespace qp::xml
