// Pictures of a rendered document: each becomes an inline MIME part whose
// content id the img element references.
#include "base/content_types.h"
#include "base/identifiers.h"
#include "outlook/mime_part_text.h"
#include "outlook/rtf_to_html.h"

namespace qp::outlook {

// The first child other than \* decides, so a group opening with \*\shppict counts as "shppict";
// an empty group is none.
bool RtfToHtmlConverter::IsPictureGroup(const RtfToken& group, std::string_view kind) {
  for (const RtfToken& c : group.children) {
    const std::string_view text = c.GetText();
    if (text == "*") continue;
    return text == kind;
  }
  return false;
}

// Searches depth first and takes the first known format word; an empty result makes ImageTag leave
// the picture out.
std::string RtfToHtmlConverter::PictureExtension(const RtfToken& group) {
  for (const RtfToken& c : group.children) {
    if (c.kind == RtfToken::kGroup) {
      std::string nested = PictureExtension(c);
      if (!nested.empty()) return nested;
      continue;
    }
    if (c.IsText("pngblip")) return ".png";
    if (c.IsText("jpegblip")) return ".jpg";
    if (c.IsWord("dibitmap") || c.IsWord("wbitmap")) return ".bmp";
    if (c.IsWord("wmetafile")) return ".wmf";
  }
  return {};
}

std::vector<uint8_t> RtfToHtmlConverter::GetPictureData(const RtfToken& group) {
  const RtfToken* pict = group.FindChild("pict");
  if (!pict) return {};
  // Either group holds a pict group with the data inside, or it is the pict group and the data
  // lies beside the word.
  const auto& list = pict->kind == RtfToken::kGroup ? pict->children : group.children;
  // Runs from the end, so the last text token is taken as the data. Behind \bin it is raw bytes,
  // otherwise hex digits.
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i].kind != RtfToken::kText) continue;
    if (i > 0 && list[i - 1].IsWord("bin")) return {list[i].data.begin(), list[i].data.end()};
    return RtfHexToBytes(list[i].data);
  }
  return {};
}

std::string RtfToHtmlConverter::ImageTag(const RtfToken& group) {
  const std::string extension = PictureExtension(group);
  if (extension.empty()) return {};
  std::vector<uint8_t> bytes = GetPictureData(group);
  if (bytes.empty()) return {};
  const std::string id = NewGuidText();
  const std::string fileName = id + extension;
  std::string type = GetContentTypeByExtension(fileName.c_str());
  if (type == "application/x-msmetafile") type = "image/wmf";
  // The new id serves as content id and as file name, which ties the img element to its part. The
  // index is the part's place in m_Pictures, from 0.
  MsgPart part = MakeBase64Part(type, fileName, id, std::move(bytes));
  part.index = static_cast<int32_t>(m_Pictures.size());
  m_Pictures.push_back(std::move(part));
  return "<img src=\"cid:" + id + "\" />";
}

}  // namespace qp::outlook
