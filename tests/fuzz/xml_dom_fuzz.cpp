// libFuzzer target: the DOM loader and the node paths on arbitrary text. The
// first line is a path, the rest the document; both are read as UTF-8 and as
// UTF-16 code units.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xml/xml_node_info.h"
#include "platform/xml/xml_path.h"
#include "platform/xml/xml_tree.h"

namespace {

using qp::xml::XmlNodeRef;

// Loads the document part of the input twice into one tree, first as UTF-8 and then as
// little-endian UTF-16, and evaluates the path after each load. Evaluate selects from the root and
// reads around each hit: its name, kind, text, children and siblings. Nothing is compared, so only
// crashes and sanitizer reports count.
void ReadAround(const XmlNodeRef& ref) {
  qp::xml::NodeName(ref);
  qp::xml::NodeKind(ref);
  qp::xml::NodeText(ref);
  for (XmlNodeRef child = qp::xml::FirstChild(ref); child.node; child = qp::xml::NextSibling(child)) {
    qp::xml::NodeName(child);
  }
  qp::xml::LastChild(ref);
  qp::xml::ChildNodes(ref);
}

void Evaluate(const qp::xml::XmlTree& tree, std::u16string_view path) {
  XmlNodeRef document{tree.Root(), {}};
  ReadAround(document);
  for (const XmlNodeRef& ref : qp::xml::SelectNodes(tree.Root(), path)) {
    ReadAround(ref);
    // Runs the path again from each hit that is not an attribute, so relative paths also start
    // below the root.
    if (!ref.attribute) qp::xml::SelectSingleNode(ref.node, path);
  }
}

// Copies byte by byte without decoding UTF-8; where char is signed, byte 0xE9 becomes the unit
// 0xFFE9.
std::u16string Widen(std::string_view bytes) { return std::u16string(bytes.begin(), bytes.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string_view path = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
  std::string_view text = newline == std::string_view::npos ? input : input.substr(newline + 1);
  qp::xml::XmlTree tree;
  tree.LoadUtf8(text);
  Evaluate(tree, Widen(path));
  // Rounds down, so five bytes give two units and the last byte is dropped.
  std::u16string units(text.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    // Low byte first: 3C 00 gives 0x003C, '<'. The uint8_t casts stop a negative char from filling
    // the high half with ones.
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(text[2 * i]) |
                                     static_cast<uint8_t>(text[2 * i + 1]) << 8);
  }
  tree.Load(units);
  Evaluate(tree, Widen(path));
  return 0;
}
