// HeaderCollection: an ordered list of HeaderItem references with lookups
// by field name (case-insensitive, first match).
#pragma once

#include "QuillpostObj.h"
#include "base/collection_class.h"

class CHeaderCollection : public CollectionClass<IHeaderCollection, &IID_IHeaderCollection, IHeaderItem> {
 public:
  HRESULT STDMETHODCALLTYPE Item(LONG Index, IHeaderItem** pVal) override;
  HRESULT STDMETHODCALLTYPE GetValueOfKey(BSTR HeaderKey, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE SearchKey(BSTR HeaderKey, LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE Remove(BSTR HeaderKey) override;
};
