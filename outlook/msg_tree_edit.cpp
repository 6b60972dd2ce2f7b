// Changing a message tree for writing: replacing and removing properties,
// cloning storages and writing properties streams again from their entries.
#include <algorithm>

#include "outlook/msg_lookup.h"
#include "outlook/msg_template.h"
#include "outlook/msg_writer.h"
#include "platform/storage/compound_format.h"

namespace qp::outlook {
namespace {

bool IsPropertiesStream(const MsgProperty& p) { return NameStartsWith(p.m_Name, "__properties_version1.0"); }

// Must give the same sizes as ParsePropertiesStream, or rebuilt streams would have their entries
// at the wrong offset.
size_t HeaderSize(uint32_t kind) {
  return kind == kMsgAttachment || kind == kMsgRecipient ? 8 : kind == kMsgEmbedded ? 24 : 32;
}

MsgPropertyEntry* FindEntry(MsgStorageNode& node, uint32_t id) {
  std::vector<MsgPropertyEntry>* entries = FindPropertiesEntries(node);
  if (!entries) return nullptr;
  for (MsgPropertyEntry& e : *entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// A variable-size entry's first four value bytes: its stream's size.
void SetEntrySize(MsgStorageNode& node, uint32_t id, uint32_t size) {
  if (MsgPropertyEntry* e = FindEntry(node, id)) storage::format::Put32(e->value, size);
}

void Resize(MsgProperty& p, std::vector<uint8_t> data) {
  p.m_Length = static_cast<uint32_t>(data.size());
  p.m_Data = std::move(data);
  p.m_Data.push_back(0);
}

}  // namespace

// Streams without a "__substg1.0_" name carry id 0, so an id of 0 would find one of those. The
// pointer lasts until m_Properties changes.
MsgProperty* FindMsgPropertyStream(MsgStorageNode& node, uint32_t id) {
  for (MsgProperty& p : node.m_Properties) {
    if (p.m_PropertyId == id) return &p;
  }
  return nullptr;
}

std::vector<MsgPropertyEntry>* FindPropertiesEntries(MsgStorageNode& node) {
  for (MsgProperty& p : node.m_Properties) {
    if (IsPropertiesStream(p)) return &p.m_Entries;
  }
  return nullptr;
}

// The type from the stream's name picks the encoding: 0x001F stores UTF-16LE, 0x001E and 0x0102
// take the bytes of text as they are, and other types keep their old data.
void SetMsgPropertyString(MsgProperty& property, const std::string& text) {
  if (property.m_PropertyType == 0x001F) {
    Resize(property, Utf16LeBytes(text));
  } else if (property.m_PropertyType == 0x001E || property.m_PropertyType == 0x0102) {
    Resize(property, std::vector<uint8_t>(text.begin(), text.end()));
  }
}

void ReplaceMsgString(MsgStorageNode& node, uint32_t id, const std::string& text) {
  MsgProperty* p = FindMsgPropertyStream(node, id);
  if (!p) return;
  SetMsgPropertyString(*p, text);
  // The entry counts a two-byte terminator that the stream does not hold: "Hello" as UTF-16LE is a
  // 10-byte stream with 12 in its entry.
  SetEntrySize(node, id, p->m_Length + 2);
}

void ReplaceMsgBinary(MsgStorageNode& node, uint32_t id, std::vector<uint8_t> data) {
  MsgProperty* p = FindMsgPropertyStream(node, id);
  if (!p) return;
  Resize(*p, std::move(data));
  SetEntrySize(node, id, p->m_Length);
}

// Overwrites all eight value bytes, so a shorter value leaves the rest zero. The stream's bytes
// change only in RebuildMsgPropertiesStreams.
void SetMsgEntryValue(MsgStorageNode& node, uint32_t id, uint64_t value) {
  if (MsgPropertyEntry* e = FindEntry(node, id)) storage::format::Put64(e->value, value);
}

void RemoveMsgProperty(MsgStorageNode& node, uint32_t id) {
  auto& props = node.m_Properties;
  const auto stream = std::find_if(props.begin(), props.end(), [id](const MsgProperty& p) { return p.m_PropertyId == id; });
  if (stream != props.end()) props.erase(stream);
  // The entry goes too, also when no stream was found; left behind, it would announce a value that
  // is gone.
  for (MsgProperty& p : props) {
    if (!IsPropertiesStream(p)) continue;
    const auto entry =
        std::find_if(p.m_Entries.begin(), p.m_Entries.end(), [id](const MsgPropertyEntry& e) { return e.id == id; });
    if (entry != p.m_Entries.end()) p.m_Entries.erase(entry);
  }
}

void RemoveMsgChildNodes(std::vector<MsgStorageNode>& children, std::string_view prefix) {
  std::erase_if(children, [prefix](const MsgStorageNode& n) { return NameStartsWith(n.m_Name, prefix); });
}

MsgStorageNode CloneMsgNode(const MsgStorageNode& node) {
  MsgStorageNode clone = node;
  // The clone must not point into the element tree of the file it was read from, which it may
  // outlive.
  clone.m_Storage = nullptr;
  clone.m_HasEmbeddedMessage = false;
  clone.m_Children.clear();
  for (const MsgStorageNode& child : node.m_Children) clone.m_Children.push_back(CloneMsgNode(child));
  return clone;
}

// Turns edited entries back into bytes, for this node only; child storages need their own call. A
// recipient with 3 entries gives 8 + 3 * 16 = 56 bytes.
void RebuildMsgPropertiesStreams(MsgStorageNode& node) {
  for (MsgProperty& p : node.m_Properties) {
    if (!IsPropertiesStream(p)) continue;
    // The header is kept from the old bytes, counts included, and a short one is filled up with
    // zeros.
    const size_t header = std::min<size_t>(HeaderSize(p.m_Kind), p.m_Length);
    std::vector<uint8_t> data(p.m_Data.begin(), p.m_Data.begin() + header);
    data.resize(HeaderSize(p.m_Kind), 0);
    for (const MsgPropertyEntry& e : p.m_Entries) {
      data.insert(data.end(), e.stored, e.stored + 8);
      data.insert(data.end(), e.value, e.value + 8);
    }
    std::vector<MsgPropertyEntry> entries = std::move(p.m_Entries);
    Resize(p, std::move(data));
    p.m_Entries = std::move(entries);
  }
}

void ReplaceFirstBytes(std::vector<uint8_t>& data, const std::vector<uint8_t>& find,
                       const std::vector<uint8_t>& replacement) {
  // An empty pattern would match at the start and insert the replacement there.
  if (find.empty()) return;
  const auto at = std::search(data.begin(), data.end(), find.begin(), find.end());
  if (at == data.end()) return;
  // Kept as an offset because erase invalidates the iterator; the two lengths may differ.
  const auto offset = at - data.begin();
  data.erase(at, at + static_cast<std::ptrdiff_t>(find.size()));
  data.insert(data.begin() + offset, replacement.begin(), replacement.end());
}

}  // namespace qp::outlook
