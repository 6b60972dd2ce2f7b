// The automation side of the component's ordered collections: one class
// template serves every collection of item references, so each behaves
// alike (see CObjectCollection for the rules).
#pragma once

#include "base/object_collection.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"

// Count, Length, Add, Insert, Clear, RemoveAt and IndexOf of a collection
// interface whose items are Item references.
template <class Interface, const IID* Iid, class Item>
class CollectionClass : public qp::frame::ComObjectRoot,
                        public qp::frame::IDispatchImpl<Interface, Iid>,
                        public qp::frame::SupportErrorInfoImpl<Iid> {
 public:
  void* GetInterface(REFIID riid) {
    if (void* itf = this->DualInterface(riid)) return itf;
    return this->ErrorInfoInterface(riid);
  }

  HRESULT STDMETHODCALLTYPE get_Count(LONG* pVal) override { return m_Items.Count(pVal); }
  HRESULT STDMETHODCALLTYPE get_Length(LONG* pVal) override { return m_Items.Count(pVal); }
  HRESULT STDMETHODCALLTYPE Add(Item* item) override { return m_Items.Add(item); }
  HRESULT STDMETHODCALLTYPE Insert(LONG Index, Item* item) override { return m_Items.Insert(Index, item); }
  HRESULT STDMETHODCALLTYPE Clear() override { return m_Items.Clear(); }
  HRESULT STDMETHODCALLTYPE RemoveAt(LONG Index) override { return m_Items.RemoveAt(Index); }
  HRESULT STDMETHODCALLTYPE IndexOf(LONG Index, Item** pVal) override { return m_Items.Item(Index, pVal); }

 protected:
  CObjectCollection m_Items;
};

// A collection whose Item property and Remove take the item itself.
template <class Interface, const IID* Iid, class Item>
class ItemCollectionClass : public CollectionClass<Interface, Iid, Item> {
 public:
  HRESULT STDMETHODCALLTYPE get_Item(LONG Index, Item** pVal) override { return this->m_Items.Item(Index, pVal); }
  HRESULT STDMETHODCALLTYPE Remove(Item* item) override { return this->m_Items.Remove(item); }
};
