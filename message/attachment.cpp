/*
 * Init and InitRange drop all that was read from the former part and then set its bytes, either as
 * a private copy or as a range of a shared block. Getters for header values call ParseHeaders,
 * which does its work on the first call and keeps the results. Content is not kept: get_Content
 * and SaveAs decode it again on each call. m_Block keeps the bytes alive, m_PartData points into
 * it, and m_InPlace selects the decoding route that fits.
 */
#include "message/attachment.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/byte_variant.h"
#include "base/string_convert.h"
#include "frame/companion.h"
#include "message/attachment_file.h"
#include "message/attachment_headers.h"
#include "message/header_fill.h"
#include "message/header_scan.h"
#include "message/shared_bytes.h"
#include "message/utf8_bstr.h"
#include "platform/core/win_errors.h"
#include "platform/sys/codepage.h"

using qp::frame::ComPtr;
using qp::message::Utf8ToBstrOut;

namespace {


// Returns null when the item cannot be created, which CollectHeaders takes as a field to leave
// out.
ComPtr<IHeaderItem> NewHeaderItem(const qp::message::HeaderFieldView& field, UINT codePage) {
  ComPtr<IHeaderItem> item;
  if (FAILED(qp::frame::CreateCompanion(CLSID_HeaderItem, IID_IHeaderItem, item.put())) || !item) {
    return {};
  }
  qp::message::FillHeaderItem(item.get(), field.name, field.value, codePage);
  return item;
}

}  // namespace

CAttachment::CAttachment() : m_CodePage(qp::sys::GetACP()) {}

void* CAttachment::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  // The cast matters because the result is a void pointer: with several base classes, the
  // IPartRange base can sit at another address than the object itself.
  if (riid == qp::message::IID_IPartRange) return static_cast<qp::message::IPartRange*>(this);
  return ErrorInfoInterface(riid);
}

HRESULT CAttachment::Fail(DWORD code, const char* label) {
  m_Error.SetNativeError(code, label);
  return m_Error.ReportError(CLSID_Attachment);
}

void CAttachment::KeepOptions(LONG CodePage, LONG Start, LONG Index) {
  m_CodePage = static_cast<UINT>(CodePage);
  m_StartIndex = Start;
  m_Index = Index;
}

// m_RemoveDoubleDot is left alone, so the host's setting carries over to the next part. The code
// page and indexes change only through KeepOptions.
void CAttachment::ForgetPart() {
  m_Block.reset();
  m_PartData = nullptr;
  m_InPlace = false;
  m_PartLength = 0;
  m_Headers.Reset();
  m_HeaderText.clear();
  m_Parsed = false;
  // One part's values never show through on another.
  m_Name.clear();
  m_ContentType.clear();
  m_ContentID.clear();
  m_Charset.clear();
}

// Ownership of bytes passes to the block here; neither caller frees them afterwards, not even
// InitRange when this throws.
void CAttachment::TakeCopy(BYTE* bytes, DWORD count) {
  m_Block = qp::message::SharedBlock(bytes);
  m_PartData = bytes;
  m_PartLength = count;
}

HRESULT CAttachment::Init(VARIANT vt, LONG CodePage, LONG Start, LONG Index) {
  ForgetPart();
  BYTE* bytes = nullptr;
  DWORD count = 0;
  // The host's array is copied: the host may change or free it.
  if (!VariantToBytes(&vt, &bytes, &count)) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  TakeCopy(bytes, count);
  KeepOptions(CodePage, Start, Index);
  return S_OK;
}

HRESULT CAttachment::InitRange(const std::shared_ptr<const BYTE>& block, size_t offset, size_t length,
                               LONG CodePage, LONG Start, LONG Index) {
  // The old part is dropped before the arguments are checked, so a refused call leaves an empty
  // part, not the former one.
  ForgetPart();
  // The limit lets the length fit the LONG that the getters hand out. The block's own size is not
  // known here, so offset and length must already lie within it.
  if (!block || length > static_cast<size_t>(INT32_MAX)) return E_INVALIDARG;
  const BYTE* data = block.get() + offset;
  // In place only where every read of the part stops where it stops in a
  // terminated copy; elsewhere the copy that Init makes.
  if (qp::message::HeaderEndsWithin({reinterpret_cast<const char*>(data), length})) {
    // Sharing the pointer keeps the whole block alive for as long as this part uses it, even if
    // its maker lets go first.
    m_Block = block;
    m_PartData = data;
    m_PartLength = static_cast<DWORD>(length);
    m_InPlace = true;
  } else {
    // One extra byte holds the terminator: a part of 3 bytes allocates 4 and sets copy[3] to 0. An
    // empty part still gets a 1-byte block.
    auto* copy = static_cast<BYTE*>(std::malloc(length + 1));
    if (!copy) return E_OUTOFMEMORY;
    if (length) std::memcpy(copy, data, length);
    copy[length] = 0;
    // The exception is turned into a status because it must not cross the COM method boundary.
    try {
      TakeCopy(copy, static_cast<DWORD>(length));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  KeepOptions(CodePage, Start, Index);
  return S_OK;
}

ComPtr<IHeaderCollection> CAttachment::CollectHeaders() const {
  ComPtr<IHeaderCollection> headers;
  if (FAILED(qp::frame::CreateCompanion(CLSID_HeaderCollection, IID_IHeaderCollection, headers.put()))) {
    return {};
  }
  const char* fields = qp::message::FirstFieldLine(m_HeaderText.c_str());
  for (const qp::message::HeaderFieldView& field : qp::message::ScanHeaderFields(fields)) {
    if (field.name.empty()) continue;
    // A failed item is left out; the other fields still come.
    if (ComPtr<IHeaderItem> item = NewHeaderItem(field, m_CodePage)) headers->Add(item.get());
  }
  return headers;
}

void CAttachment::ParseHeaders() {
  if (m_Parsed) return;
  // Set before the work starts, so a header collection that could not be created is not tried
  // again until the next Init or InitRange.
  m_Parsed = true;
  // Before any Init m_PartData is null, so an empty part must not be read as text.
  m_HeaderText = m_PartLength ? qp::message::PartHeaderText(PartText()) : std::string();
  m_Headers = CollectHeaders();
  qp::message::PartFields fields = qp::message::ReadPartFields(m_HeaderText, m_Index, m_CodePage);
  m_ContentType = std::move(fields.contentType);
  m_Charset = std::move(fields.charset);
  m_ContentID = std::move(fields.contentId);
  m_Name = std::move(fields.name);
}

// On return body.bytes may view either body.owned or the part's block, so it is valid only while
// both last. A range carries its explicit length because no terminator follows it; a copy takes
// the other route.
bool CAttachment::DecodeContent(qp::message::DecodedBody& body) const {
  if (m_InPlace) return qp::message::DecodePartRange({PartText(), m_PartLength}, {}, m_RemoveDoubleDot, body);
  body = {};
  DWORD count = 0;
  const bool ok = qp::message::DecodePartContent(PartText(), m_PartLength, m_RemoveDoubleDot, body.owned, count);
  body.bytes = {reinterpret_cast<const char*>(body.owned.get()), body.owned ? count : 0};
  return ok;
}

HRESULT CAttachment::get_Headers(IHeaderCollection** pVal) {
  if (!pVal) return E_POINTER;
  // The caller gets its own reference through a copy of the pointer, while m_Headers keeps the
  // object's. The result is null when the collection could not be created.
  ParseHeaders();
  *pVal = ComPtr<IHeaderCollection>(m_Headers).detach();
  return S_OK;
}

HRESULT CAttachment::SaveAs(BSTR FileName, VARIANT_BOOL Overwrite) {
  if (!FileName) return Fail(ERROR_INVALID_PARAMETER, "[FileName]");
  ParseHeaders();
  qp::message::DecodedBody body;
  DecodeContent(body);
  const auto* bytes = reinterpret_cast<const BYTE*>(body.bytes.data());
  // The file name is passed on as UTF-8 (65001). Overwrite counts only as exactly VARIANT_TRUE,
  // which is -1; a 1 means no overwriting.
  const DWORD error = qp::message::WriteAttachmentFile(BstrToString(FileName, 65001), bytes,
                                                       static_cast<DWORD>(body.bytes.size()), Overwrite == VARIANT_TRUE);
  return error ? Fail(error, "[Attachment.SaveAs]") : S_OK;
}

HRESULT CAttachment::get_Charset(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  return Utf8ToBstrOut(m_Charset, pVal);
}

HRESULT CAttachment::get_Content(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  qp::message::DecodedBody body;
  // Failed or empty decoding leaves pVal untouched. Past this test the data pointer is not null,
  // so the comparison below cannot match on two nulls.
  if (!DecodeContent(body) || body.bytes.empty()) return S_OK;
  const auto* data = reinterpret_cast<const BYTE*>(body.bytes.data());
  // A decoded block becomes the array's data: no second copy of the content.
  if (data != body.owned.get()) {
    BytesToVariant(data, static_cast<LONG>(body.bytes.size()), pVal);
  } else if (AdoptBytesAsVariant(body.owned.get(), body.bytes.size(), pVal)) {
    // Released only once the array has taken the block over; if adoption fails, body still frees
    // it.
    body.owned.release();
  }
  return S_OK;
}

HRESULT CAttachment::get_ContentID(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  return Utf8ToBstrOut(m_ContentID, pVal);
}

HRESULT CAttachment::get_ContentType(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  return Utf8ToBstrOut(m_ContentType, pVal);
}

HRESULT CAttachment::get_EncodedContent(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  // Gives the raw bytes as they were set, without parsing or decoding, so m_RemoveDoubleDot has no
  // effect here.
  if (m_PartLength) BytesToVariant(m_PartData, static_cast<LONG>(m_PartLength), pVal);
  return S_OK;
}

HRESULT CAttachment::get_Name(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  return Utf8ToBstrOut(m_Name, pVal);
}

HRESULT CAttachment::get_StartIndex(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_StartIndex;
  return S_OK;
}

HRESULT CAttachment::get_EncodedContentLen(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<LONG>(m_PartLength);
  return S_OK;
}

HRESULT CAttachment::get_RemoveDoubleDot(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_RemoveDoubleDot ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CAttachment::put_RemoveDoubleDot(VARIANT_BOOL newVal) {
  // Takes effect at the next get_Content or SaveAs, since neither keeps decoded content. Values
  // other than VARIANT_TRUE switch it off.
  m_RemoveDoubleDot = newVal == VARIANT_TRUE;
  return S_OK;
}
