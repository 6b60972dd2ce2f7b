#include "message/attachment.h"

#include "base/byte_variant.h"
#include "base/string_convert.h"
#include "frame/companion.h"
#include "message/attachment_file.h"
#include "message/attachment_headers.h"
#include "message/header_fill.h"
#include "message/header_scan.h"
#include "message/utf8_bstr.h"
#include "platform/core/win_errors.h"
#include "platform/sys/codepage.h"

using qp::frame::ComPtr;
using qp::message::Utf8ToBstrOut;

namespace {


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
  return ErrorInfoInterface(riid);
}

HRESULT CAttachment::Fail(DWORD code, const char* label) {
  m_Error.SetNativeError(code, label);
  return m_Error.ReportError(CLSID_Attachment);
}

HRESULT CAttachment::Init(VARIANT vt, LONG CodePage, LONG Start, LONG Index) {
  m_Part.reset();
  m_PartLength = 0;
  m_Headers.Reset();
  m_HeaderText.clear();
  m_Parsed = false;
  // One part's values never show through on another.
  m_Name.clear();
  m_ContentType.clear();
  m_ContentID.clear();
  m_Charset.clear();
  BYTE* bytes = nullptr;
  DWORD count = 0;
  if (!VariantToBytes(&vt, &bytes, &count)) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  m_Part.reset(bytes);
  m_PartLength = count;
  m_CodePage = static_cast<UINT>(CodePage);
  m_StartIndex = Start;
  m_Index = Index;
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
  m_Parsed = true;
  m_HeaderText = m_PartLength ? qp::message::PartHeaderText(PartText()) : std::string();
  m_Headers = CollectHeaders();
  qp::message::PartFields fields = qp::message::ReadPartFields(m_HeaderText, m_Index, m_CodePage);
  m_ContentType = std::move(fields.contentType);
  m_Charset = std::move(fields.charset);
  m_ContentID = std::move(fields.contentId);
  m_Name = std::move(fields.name);
}

bool CAttachment::DecodeContent(qp::message::OwnedBytes& bytes, DWORD& count) const {
  return qp::message::DecodePartContent(PartText(), m_PartLength, m_RemoveDoubleDot, bytes, count);
}

HRESULT CAttachment::get_Headers(IHeaderCollection** pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  *pVal = ComPtr<IHeaderCollection>(m_Headers).detach();
  return S_OK;
}

HRESULT CAttachment::SaveAs(BSTR FileName, VARIANT_BOOL Overwrite) {
  if (!FileName) return Fail(ERROR_INVALID_PARAMETER, "[FileName]");
  ParseHeaders();
  qp::message::OwnedBytes bytes;
  DWORD count = 0;
  DecodeContent(bytes, count);
  const DWORD error = qp::message::WriteAttachmentFile(BstrToString(FileName, 65001), bytes.get(), count,
                                                       Overwrite == VARIANT_TRUE);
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
  qp::message::OwnedBytes bytes;
  DWORD count = 0;
  // The decoded block becomes the array's data: no second copy of the content.
  if (DecodeContent(bytes, count) && count && AdoptBytesAsVariant(bytes.get(), count, pVal)) bytes.release();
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
  if (m_PartLength) BytesToVariant(m_Part.get(), static_cast<LONG>(m_PartLength), pVal);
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
  m_RemoveDoubleDot = newVal == VARIANT_TRUE;
  return S_OK;
}
