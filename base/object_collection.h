// The ordered list of object references behind the component's collection
// classes. Each place holds one reference to the pointer as it was passed
// in. Every operation reports success; a null result pointer gives
// E_POINTER.
#pragma once

#include "platform/com/unknown.h"

class CObjectCollection {
 public:
  CObjectCollection() = default;
  ~CObjectCollection();
  CObjectCollection(const CObjectCollection&) = delete;
  CObjectCollection& operator=(const CObjectCollection&) = delete;

  LONG GetCount() const { return count_; }
  // The item at the index without a new reference; null when out of range.
  IUnknown* At(LONG index) const;

  HRESULT Count(LONG* pVal) const;
  // The item at the index with a new reference; null out of range.
  template <class T>
  HRESULT Item(LONG index, T** pVal) const {
    if (!pVal) return E_POINTER;
    IUnknown* item = At(index);
    if (item) item->AddRef();
    *pVal = static_cast<T*>(item);
    return S_OK;
  }
  // Null items are ignored; when the array cannot grow the item is not
  // added, and the call still succeeds.
  HRESULT Add(IUnknown* item);
  HRESULT Insert(LONG index, IUnknown* item);
  // The first place holding the same pointer.
  HRESULT Remove(IUnknown* item);
  HRESULT RemoveAt(LONG index);
  HRESULT Clear();

 private:
  bool Reserve();

  IUnknown** items_ = nullptr;
  LONG count_ = 0;
  LONG capacity_ = 0;
};
