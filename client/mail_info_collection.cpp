/*
 * Passes the host's collection calls on to m_Items and returns its status unchanged, so rules on
 * ranges and null items belong to that shared list and not to this class.
 */
#include "client/mail_info_collection.h"

void* CMailInfoCollection::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

HRESULT CMailInfoCollection::get_Count(LONG* pVal) { return m_Items.Count(pVal); }
HRESULT CMailInfoCollection::get_Length(LONG* pVal) { return m_Items.Count(pVal); }
HRESULT CMailInfoCollection::Add(IMailInfo* Info) { return m_Items.Add(Info); }
HRESULT CMailInfoCollection::Insert(LONG Index, IMailInfo* Info) { return m_Items.Insert(Index, Info); }
HRESULT CMailInfoCollection::Clear() { return m_Items.Clear(); }
HRESULT CMailInfoCollection::Remove(IMailInfo* Info) { return m_Items.Remove(Info); }
HRESULT CMailInfoCollection::RemoveAt(LONG Index) { return m_Items.RemoveAt(Index); }
// Despite its name this takes a position and gives the item there, exactly as get_Item does.
HRESULT CMailInfoCollection::IndexOf(LONG Index, IMailInfo** pVal) { return m_Items.Item(Index, pVal); }
HRESULT CMailInfoCollection::get_Item(LONG Index, IMailInfo** pVal) { return m_Items.Item(Index, pVal); }
