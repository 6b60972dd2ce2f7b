/*
 * Keeps counted references to objects in a realloc-grown pointer array: Insert takes a reference,
 * RemoveAt and Clear give it back, and Add, Remove and the destructor go through these. Both
 * RemoveAt and Clear bring the array and the count up to date before releasing, so code run by a
 * Release finds a consistent list.
 */
#include "base/object_collection.h"

#include <cstdlib>
#include <cstring>

CObjectCollection::~CObjectCollection() { Clear(); }

IUnknown* CObjectCollection::At(LONG index) const {
  return index >= 0 && index < count_ ? items_[index] : nullptr;
}

HRESULT CObjectCollection::Count(LONG* pVal) const {
  if (!pVal) return E_POINTER;
  *pVal = count_;
  return S_OK;
}

// Room for one more item: the array grows only when full, to 1 and then to
// twice the count.
bool CObjectCollection::Reserve() {
  if (count_ < capacity_) return true;
  if (count_ > INT32_MAX / 2) return false;
  const LONG capacity = count_ == 0 ? 1 : count_ * 2;
  void* grown = std::realloc(items_, static_cast<size_t>(capacity) * sizeof(IUnknown*));
  if (!grown) return false;
  items_ = static_cast<IUnknown**>(grown);
  capacity_ = capacity;
  return true;
}

HRESULT CObjectCollection::Add(IUnknown* item) { return Insert(count_, item); }

HRESULT CObjectCollection::Insert(LONG index, IUnknown* item) {
  if (!item || index < 0 || !Reserve()) return S_OK;
  // An index past the end appends: with 3 items, index 9 becomes 3 and nothing is moved. Reserve
  // has to succeed before the move, which needs one free place.
  if (index > count_) index = count_;
  std::memmove(items_ + index + 1, items_ + index,
               static_cast<size_t>(count_ - index) * sizeof(IUnknown*));
  items_[index] = item;
  item->AddRef();
  ++count_;
  return S_OK;
}

HRESULT CObjectCollection::Remove(IUnknown* item) {
  for (LONG i = 0; i < count_; ++i) {
    if (items_[i] == item) return RemoveAt(i);
  }
  return S_OK;
}

HRESULT CObjectCollection::RemoveAt(LONG index) {
  if (index < 0 || index >= count_) return S_OK;
  IUnknown* item = items_[index];
  std::memmove(items_ + index, items_ + index + 1,
               static_cast<size_t>(count_ - index - 1) * sizeof(IUnknown*));
  --count_;
  // Released last: the item's destructor may call back into this list.
  item->Release();
  return S_OK;
}

HRESULT CObjectCollection::Clear() {
  // Detached first, so a Release that adds items again builds a fresh array and leaves the one in
  // this loop alone.
  IUnknown** items = items_;
  const LONG count = count_;
  items_ = nullptr;
  count_ = 0;
  capacity_ = 0;
  for (LONG i = 0; i < count; ++i) items[i]->Release();
  std::free(items);
  return S_OK;
}
