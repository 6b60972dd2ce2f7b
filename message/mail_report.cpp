// MailReport: the report's fields with their defaults.
#include "message/mail_report.h"

#include "frame/companion.h"

namespace {

// Gives the caller a new BSTR: a copy of the field, or the fallback when the field holds no
// string. With a fallback of u"" the host gets an empty string and not null.
HRESULT CopyOr(const qp::frame::OwnedBstr& field, const OLECHAR* fallback, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = field.get() ? field.Copy() : SysAllocString(fallback);
  return S_OK;
}

}  // namespace

// The dispatch interface is tried first; whatever it doesn't know goes to the error info
// interface, whose answer is final, null included.
void* CMailReport::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

// The fallback is applied on reading and never stored, so m_ErrCode still shows whether a code was
// set.
HRESULT CMailReport::get_ErrCode(BSTR* pVal) { return CopyOr(m_ErrCode, u"500", pVal); }
HRESULT CMailReport::put_ErrCode(BSTR newVal) {
  m_ErrCode.Assign(newVal);
  return S_OK;
}
HRESULT CMailReport::get_ErrDescription(BSTR* pVal) { return CopyOr(m_ErrDescription, u"unknown error", pVal); }
HRESULT CMailReport::put_ErrDescription(BSTR newVal) {
  m_ErrDescription.Assign(newVal);
  return S_OK;
}

// Made on first need and kept, so every call hands out the same collection.
HRESULT CMailReport::get_OriginalHeaders(IHeaderCollection** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (!m_OriginalHeaders) {
    qp::frame::CreateCompanion(CLSID_HeaderCollection, IID_IHeaderCollection, m_OriginalHeaders.put());
    // A collection that can't be created is no error to the host: it gets S_OK with a null
    // pointer, and the next call tries again.
    if (!m_OriginalHeaders) return S_OK;
  }
  // The member keeps its own reference and the caller must release this one.
  m_OriginalHeaders->AddRef();
  *pVal = m_OriginalHeaders.get();
  return S_OK;
}
// Keeps the caller's object itself, not a copy of its headers, and from then on
// get_OriginalHeaders returns that object. Passing null drops the current one, so the next get
// makes an empty collection.
HRESULT CMailReport::put_OriginalHeaders(IHeaderCollection* newVal) {
  m_OriginalHeaders = qp::frame::ComPtr<IHeaderCollection>::Share(newVal);
  return S_OK;
}

// This and the text getters below answer with an empty string until something is set.
HRESULT CMailReport::get_OriginalMessageID(BSTR* pVal) { return CopyOr(m_OriginalMessageID, u"", pVal); }
HRESULT CMailReport::put_OriginalMessageID(BSTR newVal) {
  m_OriginalMessageID.Assign(newVal);
  return S_OK;
}
HRESULT CMailReport::get_OriginalRecipient(BSTR* pVal) { return CopyOr(m_OriginalRecipient, u"", pVal); }
HRESULT CMailReport::put_OriginalRecipient(BSTR newVal) {
  m_OriginalRecipient.Assign(newVal);
  return S_OK;
}
HRESULT CMailReport::get_OriginalSender(BSTR* pVal) { return CopyOr(m_OriginalSender, u"", pVal); }
HRESULT CMailReport::put_OriginalSender(BSTR newVal) {
  m_OriginalSender.Assign(newVal);
  return S_OK;
}
HRESULT CMailReport::get_OriginalSubject(BSTR* pVal) { return CopyOr(m_OriginalSubject, u"", pVal); }
HRESULT CMailReport::put_OriginalSubject(BSTR newVal) {
  m_OriginalSubject.Assign(newVal);
  return S_OK;
}
HRESULT CMailReport::get_ReportMTA(BSTR* pVal) { return CopyOr(m_ReportMTA, u"", pVal); }
HRESULT CMailReport::put_ReportMTA(BSTR newVal) {
  m_ReportMTA.Assign(newVal);
  return S_OK;
}

HRESULT CMailReport::get_ReportType(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_ReportType;
  return S_OK;
}
HRESULT CMailReport::put_ReportType(LONG newVal) {
  // The cast makes one test cover both ends: 4 is kept, 5 becomes 0, and -1 turns into a very
  // large unsigned number and becomes 0 too. An unknown type is therefore stored as 0, without an
  // error.
  m_ReportType = static_cast<ULONG>(newVal) <= 4 ? newVal : 0;
  return S_OK;
}
