/*
 * Holds the elements in a vector of UTF-16 strings. An index out of range is no error: RemoveAt
 * then changes nothing and Item gives a null BSTR.
 */
#include "signin/json_array.h"

#include "signin/bstr_text.h"

HRESULT CSimpleJsonArray::get_Length(LONG* pVal) { return get_Count(pVal); }

HRESULT CSimpleJsonArray::get_Count(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<LONG>(m_Items.size());
  return S_OK;
}

HRESULT CSimpleJsonArray::Add(BSTR newVal) {
  // The BSTR's own length keeps embedded NULs; a null BSTR is skipped, an empty one is added.
  if (newVal) m_Items.emplace_back(newVal, SysStringLen(newVal));
  return S_OK;
}

HRESULT CSimpleJsonArray::RemoveAt(LONG Index) {
  if (InRange(Index)) m_Items.erase(m_Items.begin() + Index);
  return S_OK;
}

HRESULT CSimpleJsonArray::Clear() {
  m_Items.clear();
  return S_OK;
}

HRESULT CSimpleJsonArray::Item(LONG Index, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = InRange(Index) ? qp::signin::NewBstr(m_Items[Index]) : nullptr;
  return S_OK;
}
