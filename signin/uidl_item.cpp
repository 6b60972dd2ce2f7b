/*
 * Keeps the values of one downloaded message and serves them to a host as COM properties. The text
 * properties share one pair of helpers and the getters of plain values share a template, so each
 * null check on an out pointer is written once per kind. Setters take what they are given without
 * checking it.
 */
#include "signin/uidl_item.h"

#include "platform/sys/time.h"

namespace {

HRESULT GetText(const qp::frame::OwnedBstr& value, BSTR* out) {
  if (!out) return E_POINTER;
  *out = value.Copy();
  return S_OK;
}

HRESULT PutText(qp::frame::OwnedBstr& value, BSTR text) {
  value.Assign(text);
  return S_OK;
}

template <class T>
HRESULT GetValue(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

// An item a host makes itself carries the local time; the manager sets its
// own times on the items it makes.
CUIDLItem::CUIDLItem() {
  // The DATE keeps no zone, so nothing later can tell this local time from the UTC that the
  // manager's AddUIDL stores.
  SYSTEMTIME now = {};
  qp::sys::GetLocalTime(&now);
  SystemTimeToVariantTime(&now, &m_DownloadTime);
}

void* CUIDLItem::GetInterface(REFIID riid) {
  // Error info is asked for only when the riid is none of the dual interface's.
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

HRESULT CUIDLItem::get_UIDL(BSTR* pVal) { return GetText(m_UIDL, pVal); }
HRESULT CUIDLItem::put_UIDL(BSTR newVal) { return PutText(m_UIDL, newVal); }
HRESULT CUIDLItem::get_ServerUser(BSTR* pVal) { return GetText(m_ServerUser, pVal); }
HRESULT CUIDLItem::put_ServerUser(BSTR newVal) { return PutText(m_ServerUser, newVal); }
HRESULT CUIDLItem::get_FileName(BSTR* pVal) { return GetText(m_FileName, pVal); }
HRESULT CUIDLItem::put_FileName(BSTR newVal) { return PutText(m_FileName, newVal); }

HRESULT CUIDLItem::get_DownloadTime(DATE* pVal) { return GetValue(m_DownloadTime, pVal); }
HRESULT CUIDLItem::put_DownloadTime(DATE newVal) {
  m_DownloadTime = newVal;
  return S_OK;
}
HRESULT CUIDLItem::get_Flags(LONG* pVal) { return GetValue(m_Flags, pVal); }
HRESULT CUIDLItem::put_Flags(LONG newVal) {
  m_Flags = newVal;
  return S_OK;
}
HRESULT CUIDLItem::get_Index(LONG* pVal) { return GetValue(m_Index, pVal); }
HRESULT CUIDLItem::put_Index(LONG newVal) {
  m_Index = newVal;
  return S_OK;
}
