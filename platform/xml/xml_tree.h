// A parsed XML document over pugixml, loaded the safe way: no DOCTYPE, so no
// entity declarations and no entity expansion; a document that fails to load
// is left empty, so every path reads as missing.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace qp::xml {

class XmlTree {
 public:
  XmlTree() = default;
  XmlTree(const XmlTree&) = delete;
  XmlTree& operator=(const XmlTree&) = delete;

  // Parses UTF-16 text (its encoding declaration is not read: the text is
  // already decoded). False, and an empty tree, on malformed XML or a DOCTYPE.
  bool Load(std::u16string_view text);
  bool LoadUtf8(std::string_view text);

  pugi::xml_node Root() const { return doc_.root(); }
  pugi::xml_node DocumentElement() const { return doc_.document_element(); }

 private:
  pugi::xml_document doc_;
};

// Nodes hold the tree they belong to, so a node outlives a reload of its
// document object.
using SharedTree = std::shared_ptr<const XmlTree>;

}  // namespace qp::xml
