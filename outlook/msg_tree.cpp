/*
 * Copies the storages and streams of a compound file into a tree that can be searched and edited
 * by property id. ReadMsgStorage recurses through the storages, derives each child's kind from its
 * name and hands that kind down to the streams. Each MsgProperty parses itself while it is built:
 * its name gives id and type, and a properties stream is split into entries. The kind has to be
 * known by then, because it decides where the entries begin.
 */
#include "outlook/msg_tree.h"

#include <strings.h>

#include "base/string_convert.h"

namespace qp::outlook {
namespace {

constexpr std::string_view kSubstg = "__substg1.0_";
constexpr std::string_view kProperties = "__properties_version1.0";

// The kind a child storage takes from its name; other names keep the
// holder's kind, so storages inside an attachment stay attachment storages.
uint32_t ChildKind(std::string_view name, uint32_t own, bool& embedded) {
  if (NameStartsWith(name, "__attach_version1.0_#")) return kMsgAttachment;
  if (NameStartsWith(name, "__recip_version1.0_#")) return kMsgRecipient;
  if (NameStartsWith(name, "__substg1.0_3701000D")) {
    embedded = true;
    return kMsgEmbedded;
  }
  if (NameStartsWith(name, "__nameid_version1.0")) return kMsgNameId;
  return own;
}

// The leading hexadecimal digits of four characters; none gives 0.
uint32_t HexField(std::string_view digits) {
  uint32_t value = 0;
  for (char c : digits) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return value;
}

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool NameStartsWith(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && ::strncasecmp(name.data(), prefix.data(), prefix.size()) == 0;
}

bool NameEquals(std::string_view a, std::string_view b) { return a.size() == b.size() && NameStartsWith(a, b); }

std::string Utf16ToUtf8(std::u16string_view text) {
  const std::u16string copy(text);
  return WStringToMultiByte(copy.c_str(), 65001);
}

// m_Length is declared ahead of m_Data, so the size is read before the vector is moved away. The
// added NUL is not counted in m_Length.
MsgProperty::MsgProperty(std::string name, std::vector<uint8_t> data, uint32_t kind)
    : m_Kind(kind), m_Name(std::move(name)), m_Length(static_cast<uint32_t>(data.size())), m_Data(std::move(data)) {
  m_Data.push_back(0);
  ParseStreamName();
  ParsePropertiesStream();
}

void MsgProperty::ParseStreamName() {
  // The prefix takes 12 characters, then come four hex digits of id and four of type:
  // "__substg1.0_0037001F" gives 0x0037 and 0x001F. Shorter names keep both at 0.
  if (!NameStartsWith(m_Name, kSubstg) || m_Name.size() < 20) return;
  m_PropertyId = HexField(std::string_view(m_Name).substr(12, 4));
  m_PropertyType = HexField(std::string_view(m_Name).substr(16, 4));
}

void MsgProperty::ParsePropertiesStream() {
  if (!NameStartsWith(m_Name, kProperties)) return;
  const uint32_t header = m_Kind == kMsgAttachment || m_Kind == kMsgRecipient ? 8 : m_Kind == kMsgEmbedded ? 24 : 32;
  if (m_Length <= header) return;
  // An incomplete last entry is ignored: 45 bytes in an attachment give entries at 8 and 24, and
  // the 5 bytes from 40 on are dropped.
  for (uint32_t at = header; at + 16 <= m_Length; at += 16) {
    const uint8_t* p = m_Data.data() + at;
    MsgPropertyEntry e;
    const uint32_t tag = Get32(p);
    e.type = tag & 0xFFFF;
    e.id = tag >> 16;
    std::copy(p + 8, p + 16, e.value);
    std::copy(p, p + 8, e.stored);
    m_Entries.push_back(e);
  }
}

bool ReadMsgStorage(MsgStorageNode& node, std::string name, uint32_t kind, const storage::Element* element) {
  node.m_Error = 0;
  if (!element || !element->storage) {
    node.m_Error = 87;
    return false;
  }
  node.m_Storage = element;
  node.m_Kind = kind;
  node.m_Name = std::move(name);
  for (const storage::Element& child : element->children) {
    std::string childName = Utf16ToUtf8(child.name);
    if (child.storage) {
      MsgStorageNode sub;
      // The flag is set on the holder of the embedded message, not on the child.
      const uint32_t subKind = ChildKind(childName, kind, node.m_HasEmbeddedMessage);
      if (ReadMsgStorage(sub, std::move(childName), subKind, &child)) node.m_Children.push_back(std::move(sub));
    } else {
      node.m_Properties.emplace_back(std::move(childName), child.data, kind);
    }
  }
  return true;
}

}  // namespace qp::outlook
