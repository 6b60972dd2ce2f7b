/*
 * Sets up, resets and tears down a Mail, and serves members that need no parsed message, such as
 * the tag and the option flags. Clear lowers both parse flags along with dropping the bytes, so
 * the next load is parsed afresh. ParseBody hands the option flags to the MIME core when it runs,
 * so a later change does not reach a body already parsed.
 */
#include "message/mail.h"

#include "base/html_text.h"
#include "message/utf8_bstr.h"
#include "platform/sys/codepage.h"

using qp::message::Utf8ToBstrOut;

namespace {

constexpr char kVersion[] = "5.3.6.3";

VARIANT_BOOL AsBool(bool flag) { return flag ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace

// m_Tag must be a valid empty VARIANT from the start, because put_Tag and the destructor clear it.
CMail::CMail() : m_CodePage(qp::sys::GetACP()) { VariantInit(&m_Tag); }

CMail::~CMail() {
  Clear();
  VariantClear(&m_Tag);
}

void* CMail::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  if (riid == qp::message::IID_IMailBlockLoad) return static_cast<qp::message::IMailBlockLoad*>(this);
  return ErrorInfoInterface(riid);
}

HRESULT CMail::Fail(DWORD code, const char* label) {
  m_Error.SetNativeError(code, label);
  return m_Error.ReportError(CLSID_Mail);
}

HRESULT CMail::Clear() {
  // m_Header and m_Mime were built over views of m_Raw, so they are dropped before it.
  m_Header = {};
  m_Mime.reset();
  m_FileName.clear();
  m_HeadersParsed = false;
  m_BodyParsed = false;
  m_Raw.reset();
  m_RawLength = 0;
  m_OutlookBytes.reset();
  m_OutlookLength = 0;
  m_To.clear();
  m_Cc.clear();
  m_Bcc.clear();
  m_From.Reset();
  m_ReplyTo.Reset();
  m_Headers.Reset();
  m_BodyHeaders.Reset();
  m_ToList.Reset();
  m_CcList.Reset();
  m_BccList.Reset();
  m_Attachments.clear();
  m_CodePage = qp::sys::GetACP();
  // Whole-message-loaded, the option flags, the last body level's answers,
  // the first part offset, Tag and the error record stay as they are.
  return S_OK;
}

HRESULT CMail::get_Tag(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  VariantClear(pVal);
  return VariantCopy(pVal, &m_Tag);
}

HRESULT CMail::put_Tag(VARIANT newVal) {
  // The copy is made first, so a failure leaves the old tag in place. The plain assignment below
  // hands its contents to m_Tag, which is why copy is not cleared.
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantCopy(&copy, &newVal);
  if (FAILED(hr)) return hr;
  VariantClear(&m_Tag);
  m_Tag = copy;
  return S_OK;
}

HRESULT CMail::get_RemoveDoubleDot(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = AsBool(m_RemoveDoubleDot);
  return S_OK;
}

HRESULT CMail::put_RemoveDoubleDot(VARIANT_BOOL newVal) {
  // Only VARIANT_TRUE, which is -1, turns the flag on; a value of 1 turns it off.
  m_RemoveDoubleDot = newVal == VARIANT_TRUE;
  return S_OK;
}

HRESULT CMail::get_IsDetectHtmlCharset(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = AsBool(m_DetectHtmlCharset);
  return S_OK;
}

HRESULT CMail::put_IsDetectHtmlCharset(VARIANT_BOOL newVal) {
  m_DetectHtmlCharset = newVal == VARIANT_TRUE;
  return S_OK;
}

HRESULT CMail::get_Version(BSTR* pVal) { return Utf8ToBstrOut(kVersion, pVal); }

HRESULT CMail::Html2Text(BSTR Html, BSTR* pVal) {
  const std::string html = qp::message::BstrToUtf8(Html);
  return Utf8ToBstrOut(HtmlToText(html.c_str()), pVal);
}
