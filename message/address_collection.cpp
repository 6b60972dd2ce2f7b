/*
 * Each list method forwards to the inherited m_Items and returns its status unchanged. get_Count
 * and get_Length make the same call, as do get_Item and IndexOf, so a change to one of a pair
 * belongs in both.
 */
#include "message/address_collection.h"

// The dual interface is tried first; the error-info lookup decides the rest, and its answer is
// returned as it is.
void* CAddressCollection::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

HRESULT CAddressCollection::get_Count(LONG* pVal) { return m_Items.Count(pVal); }
HRESULT CAddressCollection::get_Length(LONG* pVal) { return m_Items.Count(pVal); }
HRESULT CAddressCollection::get_Item(LONG Index, IMailAddress** pVal) { return m_Items.Item(Index, pVal); }
HRESULT CAddressCollection::Add(IMailAddress* Address) { return m_Items.Add(Address); }
HRESULT CAddressCollection::Insert(LONG Index, IMailAddress* Address) { return m_Items.Insert(Index, Address); }
HRESULT CAddressCollection::Clear() { return m_Items.Clear(); }
HRESULT CAddressCollection::Remove(IMailAddress* Address) { return m_Items.Remove(Address); }
HRESULT CAddressCollection::RemoveAt(LONG Index) { return m_Items.RemoveAt(Index); }
HRESULT CAddressCollection::IndexOf(LONG Index, IMailAddress** pVal) { return m_Items.Item(Index, pVal); }
