// The .msg writer: the template's tree filled from a record and written
// as a new compound file.
#include "outlook/msg_writer.h"

#include <cstdio>

#include "base/string_convert.h"
#include "outlook/html_to_rtf.h"
#include "outlook/msg_lookup.h"
#include "outlook/msg_template.h"
#include "platform/storage/compound_format.h"

namespace qp::outlook {
namespace {

using Bytes = std::vector<uint8_t>;

// Ids without their type, as MsgProperty and MsgPropertyEntry hold them. In MAPI, ids from 0x8000
// up are named properties whose meaning depends on the name mapping in the same file.
enum : uint32_t {
  kPidSentRepresentingSearchKey = 0x003B, kPidSentRepresentingEntryId = 0x0041, kPidSentRepresentingName = 0x0042,
  kPidSentRepresentingAddress = 0x0065, kPidConversationTopic = 0x0070, kPidSenderEntryId = 0x0C19,
  kPidSenderSearchKey = 0x0C1D, kPidDisplayBcc = 0x0E02, kPidDisplayCc = 0x0E03, kPidDisplayTo = 0x0E04,
  kPidDeliveryTime = 0x0E06, kPidMessageFlags = 0x0E07, kPidNormalizedSubject = 0x0E1D, kPidAttachNumber = 0x0E21,
  kPidEntryId = 0x0FFF, kPidRowid = 0x3000, kPidSearchKey = 0x300B, kPidAttachMimeTag = 0x370E,
  kPidContentTypeName = 0x8002,
};

uint64_t FileTimeValue(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return text;
}

// One zero byte, not two: the pattern ends in the first byte of the UTF-16 terminator, so a longer
// text with the same beginning does not match, and the second byte stays in place behind the
// replacement.
Bytes Utf16Z(std::string_view text) {
  Bytes out = Utf16LeBytes(text);
  out.push_back(0);
  return out;
}

// The placeholders of a one-off entry id replaced by a name and an address.
void ReplaceEntryId(MsgStorageNode& node, uint32_t id, std::string_view fromName, const std::string& name,
                    std::string_view fromAddress, const std::string& address) {
  const MsgProperty* p = FindMsgPropertyStream(node, id);
  if (!p) return;
  Bytes data(p->m_Data.begin(), p->m_Data.begin() + p->m_Length);
  ReplaceFirstBytes(data, Utf16Z(fromName), Utf16Z(name));
  ReplaceFirstBytes(data, Utf16Z(fromAddress), Utf16Z(Lower(address)));
  ReplaceMsgBinary(node, id, std::move(data));
}

void SetMessageFlags(MsgStorageNode& root, bool unsent) {
  std::vector<MsgPropertyEntry>* entries = FindPropertiesEntries(root);
  const MsgPropertyEntry* e = entries ? FindPropertyEntry(*entries, kPidMessageFlags) : nullptr;
  if (!e) return;
  // The value is read at the width of its type, since the rest of the eight bytes may not belong
  // to it.
  uint32_t flags = e->type == 0x0002   ? storage::format::Get16(e->value)
                   : e->type == 0x0003 ? storage::format::Get32(e->value)
                   : e->type == 0x000B ? e->value[0]
                                       : 0;
  // Bit 0x1 is read and bit 0x8 unsent, and one is set as the other is cleared: 0x11 becomes 0x18
  // for an unsent message, and 0x18 becomes 0x11 otherwise.
  flags = unsent ? (flags & ~0x1u) | 0x8u : (flags & ~0x8u) | 0x1u;
  SetMsgEntryValue(root, kPidMessageFlags, flags);
}

std::string SenderDisplay(const MsgRecord& r) { return r.m_SenderName.empty() ? r.m_SenderAddress : r.m_SenderName; }

// Replacing works only on properties the tree already has, so a property without a stream or entry
// is passed over, not added.
void WriteMsgProperties(MsgRecord& r, MsgStorageNode& root) {
  if (!r.m_TransportHeaders.empty()) {
    ReplaceMsgString(root, kPidTransportHeaders, r.m_TransportHeaders);
  } else {
    RemoveMsgProperty(root, kPidTransportHeaders);
  }
  RemoveMsgProperty(root, kPidContentTypeName);
  RemoveMsgProperty(root, kPidSentRepresentingEntryId);
  const std::string display = SenderDisplay(r);
  ReplaceEntryId(root, kPidSenderEntryId, kTemplateSenderName, display, kTemplateSenderAddress, r.m_SenderAddress);
  ReplaceMsgBinary(root, kPidSenderSearchKey, SmtpSearchKey(r.m_SenderAddress));
  ReplaceMsgBinary(root, kPidSentRepresentingSearchKey, SmtpSearchKey(r.m_SenderAddress));
  for (const uint32_t id : std::initializer_list<uint32_t>{kPidSubject, kPidConversationTopic, kPidNormalizedSubject})
    ReplaceMsgString(root, id, r.m_Subject);
  ReplaceMsgString(root, kPidSenderName, display);
  ReplaceMsgString(root, kPidSentRepresentingName, display);
  ReplaceMsgString(root, kPidSenderAddress, r.m_SenderAddress);
  ReplaceMsgString(root, kPidSentRepresentingAddress, r.m_SenderAddress);
  for (const uint32_t id : std::initializer_list<uint32_t>{kPidCreationTime, kPidLastModificationTime, kPidClientSubmitTime})
    SetMsgEntryValue(root, id, FileTimeValue(r.m_SentTime));
  SetMsgEntryValue(root, kPidDeliveryTime, FileTimeValue(r.m_ReceivedTime));
}

void WriteMsgBody(MsgRecord& r, MsgStorageNode& root) {
  ReplaceMsgString(root, kPidBody, r.m_TextBody);
  // The HTML body has no property of its own here: it is wrapped in RTF, from which a reader can
  // extract it again.
  ReplaceMsgBinary(root, kPidRtfCompressed, StoreUncompressedRtf(HtmlToEncapsulatedRtf(r.m_HtmlBody)));
}

std::string NumberedName(const char* format, uint32_t n) {
  char name[40];
  // The longer name has 21 characters and 8 hex digits, 30 bytes with the NUL; n = 10 ends in
  // "0000000A".
  std::snprintf(name, sizeof name, format, n);
  return name;
}

void WriteMsgRecipient(MsgStorageNode& root, const MsgStorageNode& pattern, const MsgAddress& a, uint32_t type,
                       uint32_t n) {
  // Each recipient starts from a fresh copy, so its placeholders are still there for
  // ReplaceEntryId to find.
  MsgStorageNode c = CloneMsgNode(pattern);
  const std::string display = a.name.empty() ? a.address : a.name;
  ReplaceMsgString(c, kPidEmailAddress, a.address);
  ReplaceMsgBinary(c, kPidSearchKey, SmtpSearchKey(a.address));
  ReplaceEntryId(c, kPidEntryId, kTemplateRecipientName, display, kTemplateRecipientAddress, a.address);
  ReplaceMsgString(c, kPidDisplayName, display);
  SetMsgEntryValue(c, kPidRecipientType, type);
  SetMsgEntryValue(c, kPidRowid, n);
  c.m_Name = NumberedName("__recip_version1.0_#%08X", n);
  // Has to follow the last edit of the clone, as the entries reach the stream's bytes only here.
  RebuildMsgPropertiesStreams(c);
  root.m_Children.push_back(std::move(c));
}

// Header bytes 8-11 and 16-19 (recipients) or 12-15 and 20-23 (attachments).
void SetCount(MsgStorageNode& root, size_t offset, uint32_t n) {
  for (MsgProperty& p : root.m_Properties) {
    // The last field written ends at 12 + 8 + 4 = 24, so shorter headers are left out.
    if (!NameEquals(p.m_Name, "__properties_version1.0") || p.m_Length < 24) continue;
    // Numbering starts at 0, so the next free number equals the count: after recipients 0, 1 and 2
    // both fields hold 3.
    storage::format::Put32(p.m_Data.data() + offset, n);
    storage::format::Put32(p.m_Data.data() + offset + 8, n);
  }
}

std::string JoinNames(const std::vector<MsgAddress>& list) {
  std::string out;
  for (const MsgAddress& a : list) out += (out.empty() ? "" : "; ") + (a.name.empty() ? a.address : a.name);
  return out;
}

bool WriteMsgRecipients(MsgRecord& r, MsgStorageNode& root) {
  const MsgStorageNode* found = FindMsgChildNodeByPrefix(root.m_Children, "__recip_version1.0");
  if (!found) return false;
  // Copied before the removal below, which destroys the node that found points to.
  const MsgStorageNode pattern = CloneMsgNode(*found);
  RemoveMsgChildNodes(root.m_Children, "__recip_version1.0");
  // One number runs through all three groups: two To and one Cc recipient get 0, 1, 2 with types
  // 1, 1, 2.
  uint32_t n = 0;
  using Group = std::pair<const std::vector<MsgAddress>*, uint32_t>;
  const Group groups[] = {{&r.m_To, 1}, {&r.m_Cc, 2}, {&r.m_Bcc, 3}};
  for (const auto& [list, type] : groups) {
    for (const MsgAddress& a : *list) WriteMsgRecipient(root, pattern, a, type, n++);
  }
  SetCount(root, 8, n);
  if (n == 0) return true;  // the template's display fields stay
  ReplaceMsgString(root, kPidDisplayTo, JoinNames(r.m_To));
  ReplaceMsgString(root, kPidDisplayCc, JoinNames(r.m_Cc));
  ReplaceMsgString(root, kPidDisplayBcc, JoinNames(r.m_Bcc));
  return true;
}

void WriteMsgAttachment(MsgStorageNode& root, const MsgStorageNode& pattern, const MsgOutAttachment& a, uint32_t k) {
  MsgStorageNode c = CloneMsgNode(pattern);
  for (const uint32_t id : std::initializer_list<uint32_t>{kPidAttachFilename, kPidAttachLongFilename, kPidDisplayName})
    ReplaceMsgString(c, id, a.name);
  ReplaceMsgBinary(c, kPidAttachDataBinary, a.content);
  // A pattern's own content id must not survive in an attachment that has none.
  if (FindMsgPropertyStream(c, kPidAttachContentId)) {
    if (a.contentId.empty()) {
      RemoveMsgProperty(c, kPidAttachContentId);
    } else {
      ReplaceMsgString(c, kPidAttachContentId, a.contentId);
    }
  }
  ReplaceMsgString(c, kPidAttachMimeTag, a.contentType);
  SetMsgEntryValue(c, kPidAttachNumber, k);
  c.m_Name = NumberedName("__attach_version1.0_#%08X", k);
  RebuildMsgPropertiesStreams(c);
  root.m_Children.push_back(std::move(c));
}

// Searches by hand because FindMsgPropertyStream needs a node it may change.
bool HasContentId(const MsgStorageNode& node) {
  for (const MsgProperty& p : node.m_Properties) {
    if (p.m_PropertyId == kPidAttachContentId) return true;
  }
  return false;
}

bool WriteMsgAttachments(const std::vector<MsgOutAttachment>& attachments, MsgStorageNode& root) {
  const MsgStorageNode* first = FindMsgChildNodeByPrefix(root.m_Children, "__attach_version1.0_#00000000");
  const MsgStorageNode* second = FindMsgChildNodeByPrefix(root.m_Children, "__attach_version1.0_#00000001");
  if (!first || !second) return false;
  const MsgStorageNode i = CloneMsgNode(*first), f = CloneMsgNode(*second);
  RemoveMsgChildNodes(root.m_Children, "__attach_version1.0");
  // The content id decides which pattern is the inline one, not the order in the template. The
  // references point to the local clones, as the originals are gone by now.
  const MsgStorageNode& withId = HasContentId(i) ? i : f;
  const MsgStorageNode& withoutId = HasContentId(i) ? f : i;
  uint32_t k = 0;
  for (const MsgOutAttachment& a : attachments) WriteMsgAttachment(root, a.contentId.empty() ? withoutId : withId, a, k++);
  SetCount(root, 12, k);
  return true;
}

// Names go back from UTF-8 to UTF-16, and m_Length cuts off the NUL behind the data.
storage::Element ToElement(const MsgStorageNode& node) {
  storage::Element e;
  e.name = MultiByteToWString(node.m_Name.c_str(), 65001);
  e.storage = true;
  for (const MsgStorageNode& child : node.m_Children) e.children.push_back(ToElement(child));
  for (const MsgProperty& p : node.m_Properties) {
    storage::Element s;
    s.name = MultiByteToWString(p.m_Name.c_str(), 65001);
    s.data.assign(p.m_Data.begin(), p.m_Data.begin() + p.m_Length);
    e.children.push_back(std::move(s));
  }
  return e;
}

}  // namespace

bool ReadMsgTemplate(MsgRecord& record) { return ReadMsg(record, MsgTemplate()) && record.m_Root; }

// Uses up the tree: the placeholders are replaced and the pattern storages removed, so each
// further message needs ReadMsgTemplate again. After a false result the tree may be half changed.
bool WriteMsg(MsgRecord& record, const std::vector<MsgOutAttachment>& attachments, bool unsent, Bytes& out) {
  if (!record.m_Root) return false;
  MsgStorageNode& root = *record.m_Root;
  SetMessageFlags(root, unsent);
  WriteMsgProperties(record, root);
  WriteMsgBody(record, root);
  if (!WriteMsgRecipients(record, root) || !WriteMsgAttachments(attachments, root)) return false;
  // Last, because the steps above change the root's entries and header counts without rebuilding
  // its stream.
  RebuildMsgPropertiesStreams(root);
  out = storage::WriteCompoundFile(ToElement(root));
  return !out.empty();
}

}  // namespace qp::outlook
