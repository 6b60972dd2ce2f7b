// An Outlook message file held as a tree: storages (MsgStorageNode) and the
// streams in them (MsgProperty), with the entries of properties streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/compound_file.h"

namespace qp::outlook {

// The kind of a storage decides the header size of its properties stream.
enum MsgKind : uint32_t {
  kMsgNameId = 1,      // "__nameid_version1.0"
  kMsgMessage = 2,     // the message itself, and storages of other names
  kMsgAttachment = 3,  // "__attach_version1.0_#..."
  kMsgRecipient = 4,   // "__recip_version1.0_#..."
  kMsgEmbedded = 5,    // "__substg1.0_3701000D"
};

// One 16-byte entry of a properties stream.
struct MsgPropertyEntry {
  uint32_t type = 0;
  uint32_t id = 0;
  uint8_t value[8] = {};
  uint8_t stored[8] = {};  // tag and flags as written
};

struct MsgProperty {
  MsgProperty(std::string name, std::vector<uint8_t> data, uint32_t kind);

  uint32_t m_Kind;
  std::string m_Name;
  uint32_t m_PropertyId = 0;    // of a "__substg1.0_" stream, else 0
  uint32_t m_Length = 0;
  std::vector<uint8_t> m_Data;  // m_Length bytes and a NUL behind them
  uint32_t m_PropertyType = 0;
  std::vector<MsgPropertyEntry> m_Entries;

 private:
  void ParseStreamName();
  void ParsePropertiesStream();
};

struct MsgStorageNode {
  std::string m_Name;
  const storage::Element* m_Storage = nullptr;  // owned by the file's tree
  std::vector<MsgStorageNode> m_Children;
  std::vector<MsgProperty> m_Properties;
  uint32_t m_Kind = kMsgMessage;
  bool m_HasEmbeddedMessage = false;
  std::vector<MsgPropertyEntry> m_Entries;  // always empty
  uint32_t m_Error = 0;
};

// Walks one storage into node; false (m_Error 87) without a storage.
bool ReadMsgStorage(MsgStorageNode& node, std::string name, uint32_t kind, const storage::Element* element);

// Case-insensitive ASCII comparisons of names.
bool NameStartsWith(std::string_view name, std::string_view prefix);
bool NameEquals(std::string_view a, std::string_view b);

std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace qp::outlook
