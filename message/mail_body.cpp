// The body level of a Mail: the core's part tree and body choice over the
// raw bytes, and the attachments made of the leaves it leaves over.
#include <cstdlib>
#include <cstring>

#include "base/byte_variant.h"
#include "frame/companion.h"
#include "message/header_scan.h"
#include "message/mail.h"
#include "message/part_range.h"
#include "message/uu_to_mime.h"

bool CMail::UuToMime() {
  if (!m_Raw || !m_RawLength) return false;
  const std::string out = qp::message::UuencodedToMime(RawView());
  if (out.empty()) return false;
  // Every byte is written: no zero fill.
  auto* bytes = static_cast<BYTE*>(std::malloc(out.size() + 1));
  if (!bytes) return false;
  std::memcpy(bytes, out.data(), out.size());
  bytes[out.size()] = 0;
  m_Raw.reset(bytes);
  m_RawLength = static_cast<DWORD>(out.size());
  return true;
}

namespace {

// A part's bytes lent to Attachment.Init for the call: a fixed-size array
// over the raw message, which Init copies; nothing is copied or freed here.
// Never cleared: the array is not the allocator's.
struct LentBytes {
  SAFEARRAY array{};
  VARIANT variant;

  LentBytes(const BYTE* data, DWORD count) {
    array.cDims = 1;
    array.fFeatures = FADF_AUTO | FADF_FIXEDSIZE;
    array.cbElements = 1;
    array.pvData = const_cast<BYTE*>(data);
    array.rgsabound[0] = {count, 0};
    VariantInit(&variant);
    variant.vt = VT_ARRAY | VT_UI1;
    variant.parray = &array;
  }
  LentBytes(const LentBytes&) = delete;
  LentBytes& operator=(const LentBytes&) = delete;
};

}  // namespace

HRESULT CMail::InitAttachment(IAttachment* attachment, size_t offset, size_t length, LONG index) const {
  const auto codePage = static_cast<LONG>(m_CodePage);
  const auto start = static_cast<LONG>(offset);
  // An attachment of this module reads its range of the raw block in place.
  qp::frame::ComPtr<qp::message::IPartRange> range;
  if (SUCCEEDED(attachment->QueryInterface(qp::message::IID_IPartRange, range.put_void())) && range) {
    return range->InitRange(m_Raw.Share(), offset, length, codePage, start, index);
  }
  LentBytes bytes(m_Raw.get() + offset, static_cast<DWORD>(length));
  return attachment->Init(bytes.variant, codePage, start, index);
}

void CMail::MakeAttachments() {
  LONG index = 0;
  for (const qp::message::MimePart* part : m_Mime->Bodies().attachments) {
    const LONG position = index++;
    if (part->length < 1 || part->offset + part->length > m_RawLength) continue;
    qp::frame::ComPtr<IAttachment> attachment;
    if (FAILED(qp::frame::CreateCompanion(CLSID_Attachment, IID_IAttachment, attachment.put())) || !attachment) {
      continue;
    }
    if (part->length > static_cast<size_t>(INT32_MAX)) continue;
    if (SUCCEEDED(InitAttachment(attachment.get(), part->offset, part->length, position))) {
      m_Attachments.push_back(std::move(attachment));
    }
  }
}

void CMail::ParseBody() {
  ParseHeaders();
  if (!m_Raw || !m_RawLength || m_BodyParsed) return;
  if (!m_WholeLoaded && !m_FileName.empty()) {
    m_HeadersParsed = false;
    LoadLateBody();
    ParseHeaders();
    if (!m_Raw || !m_RawLength) return;
  }
  std::string_view version;
  if (!qp::message::FindHeaderField(m_Header.block, "MIME-Version", version) && UuToMime()) {
    m_HeadersParsed = false;
    ParseHeaders();
  }
  m_BodyHeaders.Reset();
  m_Attachments.clear();
  m_BodyParsed = true;
  ++m_BodyRuns;
  m_Mime = std::make_unique<qp::message::MimeMessage>(RawView(), m_CodePage,
                                                      qp::message::TextOptions{m_RemoveDoubleDot, m_DetectHtmlCharset});
  const qp::message::MimeBodies& bodies = m_Mime->Bodies();
  m_HasAlternativeBody = m_Mime->HasAlternative();
  m_FirstPartOffset = bodies.firstPartOffset;
  m_CodePage = bodies.codePage;
  m_OriginalBodyFormat = m_Mime->OriginalBodyFormat();
  MakeAttachments();
}
