/*
 * Keeps categories whose names differ at the moment they are added. Add and Exists both rely on
 * Holds, which asks the stored objects for their current names one by one until one matches, so a
 * lookup costs time in proportion to the length. Renaming a stored category later is not checked
 * again.
 */
#include "client/category_collection.h"

#include <string>

namespace {

// Folds only A to Z; accented letters in different case stay different names.
char16_t FoldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

bool EqualsIgnoringCase(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    if (FoldCase(*a) != FoldCase(*b)) return false;
  }
  // The loop stops at the first terminator, so "Work" and "Works" are told apart here.
  return *a == *b;
}

// The item's name as it answers it; empty when it gives none.
std::u16string NameOf(ICategory* item) {
  BSTR name = nullptr;
  std::u16string text;
  if (item && SUCCEEDED(item->get_Name(&name)) && name) text = name;
  SysFreeString(name);
  return text;
}

}  // namespace

void* CCategoryCollection::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

bool CCategoryCollection::Holds(const char16_t* name) const {
  for (LONG i = 0; i < m_Items.GetCount(); ++i) {
    auto* item = static_cast<ICategory*>(m_Items.At(i));
    if (item && EqualsIgnoringCase(NameOf(item).c_str(), name)) return true;
  }
  return false;
}

HRESULT CCategoryCollection::get_Length(LONG* pVal) { return m_Items.Count(pVal); }

HRESULT CCategoryCollection::Add(ICategory* Category) {
  // Null, unnamed and duplicate categories are dropped with S_OK; only the length shows whether
  // something was added.
  if (!Category) return S_OK;
  std::u16string name = NameOf(Category);
  if (name.empty() || Holds(name.c_str())) return S_OK;
  return m_Items.Add(Category);
}

HRESULT CCategoryCollection::Clear() { return m_Items.Clear(); }
HRESULT CCategoryCollection::RemoveAt(LONG Index) { return m_Items.RemoveAt(Index); }
HRESULT CCategoryCollection::Item(LONG Index, ICategory** pVal) { return m_Items.Item(Index, pVal); }

HRESULT CCategoryCollection::Exists(BSTR Name, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = Name && *Name && Holds(Name) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
