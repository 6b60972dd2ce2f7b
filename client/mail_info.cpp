/*
 * Holds the values of one listed message and exchanges them with the host through COM properties.
 * The getters refuse a null out pointer with E_POINTER and otherwise give the caller a value or
 * reference of its own; the setters replace what is held. The listing code fills the object
 * through the same setters that a host can call. No lock is taken here, so threads that share an
 * object must take turns.
 */
#include "client/mail_info.h"

#include "frame/companion.h"

namespace {

HRESULT GetLong(LONG value, LONG* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT GetText(const qp::frame::OwnedBstr& value, BSTR* out) {
  if (!out) return E_POINTER;
  *out = value.Copy();
  return S_OK;
}

HRESULT GetFlag(bool value, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace

// VARIANT has no constructor, and put_PR_ENTRYID clears the old value before it stores a new one;
// without this the first put could free a stray pointer.
CMailInfo::CMailInfo() { VariantInit(&m_PR_ENTRYID); }
CMailInfo::~CMailInfo() { VariantClear(&m_PR_ENTRYID); }

void* CMailInfo::GetInterface(REFIID riid) {
  // The dual interface is tried first; an id it does not know goes on to the error-info support.
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

HRESULT CMailInfo::get_Size(LONG* pVal) { return GetLong(m_Size, pVal); }
HRESULT CMailInfo::put_Size(LONG newVal) {
  m_Size = newVal;
  return S_OK;
}

HRESULT CMailInfo::get_UIDL(BSTR* pVal) { return GetText(m_UIDL, pVal); }
HRESULT CMailInfo::put_UIDL(BSTR newVal) {
  m_UIDL.Assign(newVal);
  return S_OK;
}

HRESULT CMailInfo::get_Index(LONG* pVal) { return GetLong(m_Index, pVal); }
HRESULT CMailInfo::put_Index(LONG newVal) {
  m_Index = newVal;
  return S_OK;
}

HRESULT CMailInfo::get_IMAP4Flags(BSTR* pVal) { return GetText(m_IMAP4Flags, pVal); }
HRESULT CMailInfo::put_IMAP4Flags(BSTR newVal) {
  m_IMAP4Flags.Assign(newVal);
  return S_OK;
}

HRESULT CMailInfo::get_ChangeKey(BSTR* pVal) { return GetText(m_ChangeKey, pVal); }
HRESULT CMailInfo::put_ChangeKey(BSTR newVal) {
  m_ChangeKey.Assign(newVal);
  return S_OK;
}

HRESULT CMailInfo::get_Read(VARIANT_BOOL* pVal) { return GetFlag(m_Read, pVal); }
HRESULT CMailInfo::put_Read(VARIANT_BOOL newVal) {
  // VARIANT_TRUE (-1) alone counts as true, here and in put_Deleted; 1 stores false.
  m_Read = newVal == VARIANT_TRUE;
  return S_OK;
}

HRESULT CMailInfo::get_Deleted(VARIANT_BOOL* pVal) { return GetFlag(m_Deleted, pVal); }
HRESULT CMailInfo::put_Deleted(VARIANT_BOOL newVal) {
  m_Deleted = newVal == VARIANT_TRUE;
  return S_OK;
}

HRESULT CMailInfo::get_PR_ENTRYID(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  VariantInit(pVal);
  return VariantCopy(pVal, &m_PR_ENTRYID);
}

// A reference is followed, so the stored value never points into the
// caller's memory.
HRESULT CMailInfo::put_PR_ENTRYID(VARIANT newVal) {
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantCopyInd(&copy, &newVal);
  // A reference to a variant that is itself a reference can leave one after the first copy, so it
  // is followed once more, in place.
  if (SUCCEEDED(hr) && (copy.vt & VT_BYREF)) hr = VariantCopyInd(&copy, &copy);
  // The held value is untouched until the copy has succeeded, so a failed put leaves the old one
  // readable.
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  VariantClear(&m_PR_ENTRYID);
  // A plain struct copy that moves ownership: the member now owns the string or array, so copy
  // must not be cleared after this.
  m_PR_ENTRYID = copy;
  return S_OK;
}

// Made on the first read, so that a host can fill a message's categories.
// When the class cannot be activated nothing is held and the activation
// status is returned.
HRESULT CMailInfo::get_Categories(ICategoryCollection** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (!m_Categories) {
    HRESULT hr = qp::frame::CreateCompanion(CLSID_CategoryCollection, IID_ICategoryCollection,
                                            m_Categories.put());
    if (FAILED(hr)) return hr;
  }
  *pVal = qp::frame::ComPtr<ICategoryCollection>::Share(m_Categories.get()).detach();
  return S_OK;
}

HRESULT CMailInfo::put_Categories(ICategoryCollection* newVal) {
  // Share counts a reference for this object, so the caller still releases its own.
  m_Categories = qp::frame::ComPtr<ICategoryCollection>::Share(newVal);
  return S_OK;
}

HRESULT CMailInfo::get_FollowUpFlag(BSTR* pVal) { return GetText(m_FollowUpFlag, pVal); }

// Exchange spells the states with a capital (Flagged, NotFlagged, Complete);
// only that first letter is lowered.
HRESULT CMailInfo::put_FollowUpFlag(BSTR newVal) {
  m_FollowUpFlag.Assign(newVal);
  BSTR text = m_FollowUpFlag.get();
  // Changed in place in the held text: NotFlagged becomes notFlagged. Null is skipped, and empty
  // text begins with its zero terminator, which lies outside A to Z.
  if (text && *text >= u'A' && *text <= u'Z') *text = static_cast<OLECHAR>(*text + (u'a' - u'A'));
  return S_OK;
}
