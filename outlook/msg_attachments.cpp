// The attachment step of a read: one MIME part per attachment storage, an
// embedded message as a .msg file of its own.
#include "base/content_types.h"
#include "outlook/mime_part_text.h"
#include "outlook/msg_lookup.h"
#include "outlook/msg_record.h"

namespace qp::outlook {
namespace {

constexpr std::u16string_view kNameId = u"__nameid_version1.0";
constexpr std::u16string_view kPropertiesStream = u"__properties_version1.0";

// An embedded message keeps a 24-byte properties header; a file of its own
// needs the top level's 32 bytes (8 reserved bytes added behind the counts).
bool WidenPropertiesHeader(storage::Element& top) {
  storage::Element* props = top.Find(kPropertiesStream);
  if (!props || props->storage || props->data.size() < 24) return false;
  std::vector<uint8_t> widened(props->data.begin(), props->data.begin() + 24);
  widened.resize(32, 0);
  widened.insert(widened.end(), props->data.begin() + 24, props->data.end());
  props->data = std::move(widened);
  return true;
}

}  // namespace

std::vector<uint8_t> ExtractEmbeddedMsg(const MsgStorageNode& attachment, const MsgStorageNode& root) {
  const MsgStorageNode* embedded = FindMsgChildNode(attachment.m_Children, "__substg1.0_3701000D");
  const MsgStorageNode* nameId = FindMsgChildNode(root.m_Children, "__nameid_version1.0");
  if (!embedded || !embedded->m_Storage || !nameId || !nameId->m_Storage) return {};
  storage::Element top = *embedded->m_Storage;
  top.name = u"Root Entry";
  std::erase_if(top.children, [](const storage::Element& e) { return storage::CompareElementNames(e.name, kNameId) == 0; });
  top.children.push_back(*nameId->m_Storage);
  if (!WidenPropertiesHeader(top)) return {};
  return storage::WriteCompoundFile(top);
}

void MsgToMime(MsgRecord& record) {
  const size_t before = record.m_Attachments.size();
  const auto& children = record.m_Root->m_Children;
  for (size_t i = 0; i < children.size(); ++i) {
    const MsgStorageNode& child = children[i];
    if (child.m_Kind != kMsgAttachment) continue;
    const std::string name = GetMsgAttachmentFileName(child, record.m_StringCodePage);
    std::vector<uint8_t> data = child.m_HasEmbeddedMessage ? ExtractEmbeddedMsg(child, *record.m_Root)
                                                           : GetMsgPropertyBinary(child.m_Properties, kPidAttachDataBinary);
    if (data.empty()) continue;
    MsgPart part = MakeBase64Part(GetContentTypeByExtension(name.c_str()), name, GetMsgAttachmentContentId(child),
                                  std::move(data));
    part.index = static_cast<int32_t>(before + i);
    record.m_Attachments.push_back(std::move(part));
  }
}

}  // namespace qp::outlook
