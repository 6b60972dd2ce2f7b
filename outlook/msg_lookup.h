// Reading property values out of a message tree. The first stream (or
// properties-stream entry) in list order that answers decides.
#pragma once

#include <string>
#include <vector>

#include "outlook/msg_tree.h"

namespace qp::outlook {

// Property ids (and the types of the string forms).
enum : uint32_t {
  kPidMessageClass = 0x001A, kPidSubject = 0x0037, kPidClientSubmitTime = 0x0039, kPidReceivedByName = 0x0040,
  kPidReceivedByAddress = 0x0076, kPidTransportHeaders = 0x007D, kPidRecipientType = 0x0C15,
  kPidSenderName = 0x0C1A, kPidSenderAddressType = 0x0C1E, kPidSenderAddress = 0x0C1F,
  kPidPrimarySendAccount = 0x0E28, kPidNextSendAccount = 0x0E29, kPidBody = 0x1000, kPidRtfCompressed = 0x1009,
  kPidHtml = 0x1013, kPidInternetMessageId = 0x1035, kPidInternetReferences = 0x1039, kPidInReplyTo = 0x1042,
  kPidDisplayName = 0x3001, kPidAddressType = 0x3002, kPidEmailAddress = 0x3003, kPidCreationTime = 0x3007,
  kPidLastModificationTime = 0x3008, kPidSmtpAddress = 0x39FE, kPidAttachDataBinary = 0x3701,
  kPidAttachFilename = 0x3704, kPidAttachLongFilename = 0x3707, kPidAttachContentId = 0x3712,
  kPidInternetCodepage = 0x3FDE, kPidLastModifierName = 0x3FFA, kPidMessageCodepage = 0x3FFD,
};

const std::vector<MsgPropertyEntry>& FindPropertiesStream(const MsgStorageNode& node);
const MsgPropertyEntry* FindPropertyEntry(const std::vector<MsgPropertyEntry>& entries, uint32_t id);
bool GetMsgEntryValue(const std::vector<MsgPropertyEntry>& entries, uint32_t id, uint8_t (&out)[8]);

std::vector<uint8_t> GetMsgPropertyBinary(const std::vector<MsgProperty>& properties, uint32_t id);
uint32_t GetMsgPropertyInt(const std::vector<MsgProperty>& properties, uint32_t id);
std::string GetMsgPropertyString(const std::vector<MsgProperty>& properties, uint32_t id, uint32_t codePage);
// Code page 0 leaves 8-bit text as stored; UTF-16 text is always converted.
std::string MsgPropertyToUtf8(const MsgProperty& property, uint32_t codePage);

const MsgStorageNode* FindMsgChildNode(const std::vector<MsgStorageNode>& children, std::string_view name);
const MsgStorageNode* FindMsgChildNodeByPrefix(const std::vector<MsgStorageNode>& children, std::string_view prefix);
const MsgProperty* FindMsgStream(const std::vector<MsgProperty>& properties, std::string_view name);

}  // namespace qp::outlook
