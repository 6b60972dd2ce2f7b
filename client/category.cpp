/*
 * Stores one category name; a null name is kept as empty text.
 */
#include "client/category.h"

HRESULT CCategory::get_Name(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_Name.Copy();
  return S_OK;
}

HRESULT CCategory::put_Name(BSTR newVal) {
  m_Name.Assign(newVal ? newVal : u"");
  return S_OK;
}
