/*
 * Finds values and nodes in a message tree by linear scans. The Find functions return pointers or
 * references into the caller's lists, so these last only while the lists are unchanged. Binary and
 * integer reads look at streams with their own property id and at the fixed 8-byte entries of
 * streams with id 0, whereas string reads look at streams alone. Strings then pass through
 * MsgPropertyToUtf8, which decodes by the stream's type.
 */
#include "outlook/msg_lookup.h"

#include <cstring>

#include "base/string_convert.h"

namespace qp::outlook {

const std::vector<MsgPropertyEntry>& FindPropertiesStream(const MsgStorageNode& node) {
  for (const MsgProperty& p : node.m_Properties) {
    if (NameStartsWith(p.m_Name, "__properties_version1.0")) return p.m_Entries;
  }
  return node.m_Entries;
}

const MsgPropertyEntry* FindPropertyEntry(const std::vector<MsgPropertyEntry>& entries, uint32_t id) {
  for (const MsgPropertyEntry& e : entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// out is written only when the entry exists, so ReadSentTime can try one id after another with the
// same buffer.
bool GetMsgEntryValue(const std::vector<MsgPropertyEntry>& entries, uint32_t id, uint8_t (&out)[8]) {
  const MsgPropertyEntry* e = FindPropertyEntry(entries, id);
  if (e) std::memcpy(out, e->value, 8);
  return e != nullptr;
}

std::vector<uint8_t> GetMsgPropertyBinary(const std::vector<MsgProperty>& properties, uint32_t id) {
  for (const MsgProperty& p : properties) {
    // m_Length sets the size of the copy and must not exceed the size of m_Data.
    if (p.m_PropertyId == id) return {p.m_Data.begin(), p.m_Data.begin() + p.m_Length};
    if (p.m_PropertyId != 0) continue;
    if (const MsgPropertyEntry* e = FindPropertyEntry(p.m_Entries, id)) return {e->value, e->value + 8};
  }
  return {};
}

uint32_t GetMsgPropertyInt(const std::vector<MsgProperty>& properties, uint32_t id) {
  for (const MsgProperty& p : properties) {
    if (p.m_PropertyId == id) {
      const uint8_t* d = p.m_Data.data();
      if (p.m_PropertyType == 0x0002 && p.m_Length >= 2) return d[0] | (d[1] << 8);
      // Little-endian: 78 56 34 12 gives 0x12345678. The top byte is made unsigned first so that
      // it is not shifted into an int's sign bit.
      if (p.m_PropertyType == 0x0003 && p.m_Length >= 4) return d[0] | (d[1] << 8) | (d[2] << 16) | (uint32_t(d[3]) << 24);
      // A matching stream of another type, or one too short, ends the search with 0, the same
      // result as a missing property.
      return 0;
    }
    if (p.m_PropertyId != 0) continue;
    if (const MsgPropertyEntry* e = FindPropertyEntry(p.m_Entries, id)) {
      const uint8_t* v = e->value;
      if (e->type == 0x0002) return v[0] | (v[1] << 8);
      if (e->type == 0x0003) return v[0] | (v[1] << 8) | (v[2] << 16) | (uint32_t(v[3]) << 24);
      if (e->type == 0x000B) return v[0];
      return 0;
    }
  }
  return 0;
}

std::string GetMsgPropertyString(const std::vector<MsgProperty>& properties, uint32_t id, uint32_t codePage) {
  for (const MsgProperty& p : properties) {
    if (p.m_PropertyId == id) return MsgPropertyToUtf8(p, codePage);
  }
  return {};
}

namespace {

std::string FromCodePage(std::string text, uint32_t codePage) {
  if (codePage < 1 || codePage == 65001) return text;
  // Conversion goes by way of UTF-16, and text after a NUL is lost because only the C string is
  // passed.
  const std::u16string wide = MultiByteToWString(text.c_str(), codePage);
  return WStringToMultiByte(wide.c_str(), 65001);
}

}  // namespace

std::string MsgPropertyToUtf8(const MsgProperty& property, uint32_t codePage) {
  const char* bytes = reinterpret_cast<const char*>(property.m_Data.data());
  switch (property.m_PropertyType) {
    case 0x001E:
      return FromCodePage(std::string(bytes, ::strnlen(bytes, property.m_Length)), codePage);
    case 0x0102:
      return FromCodePage(std::string(bytes, property.m_Length), codePage);
    case 0x001F: {
      std::u16string wide;
      // An odd last byte is ignored: a length of 5 gives at most two units.
      for (uint32_t i = 0; i + 1 < property.m_Length; i += 2) {
        const char16_t c = static_cast<char16_t>(property.m_Data[i] | (property.m_Data[i + 1] << 8));
        if (c == 0) break;
        wide.push_back(c);
      }
      return Utf16ToUtf8(wide);
    }
    default:
      return {};
  }
}

const MsgStorageNode* FindMsgChildNode(const std::vector<MsgStorageNode>& children, std::string_view name) {
  for (const MsgStorageNode& c : children) {
    if (NameEquals(c.m_Name, name)) return &c;
  }
  return nullptr;
}

const MsgStorageNode* FindMsgChildNodeByPrefix(const std::vector<MsgStorageNode>& children, std::string_view prefix) {
  for (const MsgStorageNode& c : children) {
    if (NameStartsWith(c.m_Name, prefix)) return &c;
  }
  return nullptr;
}

const MsgProperty* FindMsgStream(const std::vector<MsgProperty>& properties, std::string_view name) {
  for (const MsgProperty& p : properties) {
    if (NameEquals(p.m_Name, name)) return &p;
  }
  return nullptr;
}

}  // namespace qp::outlook
