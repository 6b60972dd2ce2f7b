/*
 * Finds, reads and removes header items by field name in an ordered list of references. SearchKey
 * is the one search: GetValueOfKey and Remove ask it for an index and hand that to the list, with
 * -1 standing for no match.
 */
#include "message/header_collection.h"

#include <string_view>

namespace {

// Folds A to Z alone, so the comparison does not depend on a locale.
char16_t FoldAsciiCase(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

bool SameFieldName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return false;
  }
  return true;
}

// A null name never matches, an empty one matches an empty key.
bool ItemHasName(IHeaderItem* item, std::u16string_view key) {
  BSTR text = nullptr;
  if (!item || FAILED(item->get_HeaderKey(&text)) || !text) {
    // The getter's BSTR belongs to this function and is freed on both ways out; SysFreeString
    // accepts null.
    SysFreeString(text);
    return false;
  }
  const bool same = SameFieldName(std::u16string_view(text), key);
  SysFreeString(text);
  return same;
}

}  // namespace

HRESULT CHeaderCollection::Item(LONG Index, IHeaderItem** pVal) { return m_Items.Item(Index, pVal); }

HRESULT CHeaderCollection::SearchKey(BSTR HeaderKey, LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = -1;
  if (!HeaderKey) return S_OK;
  const std::u16string_view key(HeaderKey);
  // The search stops at the first match, so of several fields with one name the earliest in the
  // list is found.
  for (LONG i = 0; i < m_Items.GetCount(); ++i) {
    // Every item came in as an IHeaderItem pointer and is kept as passed.
    if (ItemHasName(static_cast<IHeaderItem*>(m_Items.At(i)), key)) {
      *pVal = i;
      break;
    }
  }
  return S_OK;
}

HRESULT CHeaderCollection::GetValueOfKey(BSTR HeaderKey, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  LONG index = -1;
  SearchKey(HeaderKey, &index);
  auto* item = static_cast<IHeaderItem*>(m_Items.At(index));
  if (!item) return S_OK;
  BSTR value = nullptr;
  if (SUCCEEDED(item->get_HeaderValue(&value))) {
    *pVal = value;
  }
  return S_OK;
}

HRESULT CHeaderCollection::Remove(BSTR HeaderKey) {
  LONG index = -1;
  SearchKey(HeaderKey, &index);
  // Removes at most one item, the first match; the list's own result goes back to the caller.
  return m_Items.RemoveAt(index);
}
