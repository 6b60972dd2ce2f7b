// Writing an Outlook .msg file: the template read into a record's tree,
// its texts and placeholders replaced, its recipient and attachment
// storages cloned once per recipient and attachment, and the tree written
// as a new compound file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outlook/msg_record.h"

namespace qp::outlook {

// One attachment to write; its MIME tag is its own content type.
struct MsgOutAttachment {
  std::string name;  // UTF-8
  std::string contentId;
  std::string contentType;
  std::vector<uint8_t> content;
};

// Reads the template into record; false when it cannot be read.
bool ReadMsgTemplate(MsgRecord& record);

// The .msg bytes for a record filled from a message (after
// ReadMsgTemplate). Unsent marks the message unsent instead of read.
// False when the template's tree is missing.
bool WriteMsg(MsgRecord& record, const std::vector<MsgOutAttachment>& attachments, bool unsent,
              std::vector<uint8_t>& out);

// The changes to the tree (msg_tree_edit.cpp).
MsgProperty* FindMsgPropertyStream(MsgStorageNode& node, uint32_t id);
std::vector<MsgPropertyEntry>* FindPropertiesEntries(MsgStorageNode& node);
void SetMsgPropertyString(MsgProperty& property, const std::string& text);
// The stream's new data, and its entry's size (plus 2 for strings).
void ReplaceMsgString(MsgStorageNode& node, uint32_t id, const std::string& text);
void ReplaceMsgBinary(MsgStorageNode& node, uint32_t id, std::vector<uint8_t> data);
void SetMsgEntryValue(MsgStorageNode& node, uint32_t id, uint64_t value);
void RemoveMsgProperty(MsgStorageNode& node, uint32_t id);
void RemoveMsgChildNodes(std::vector<MsgStorageNode>& children, std::string_view prefix);
MsgStorageNode CloneMsgNode(const MsgStorageNode& node);
void RebuildMsgPropertiesStreams(MsgStorageNode& node);
// The first occurrence of find in data becomes replacement.
void ReplaceFirstBytes(std::vector<uint8_t>& data, const std::vector<uint8_t>& find,
                       const std::vector<uint8_t>& replacement);

}  // namespace qp::outlook
