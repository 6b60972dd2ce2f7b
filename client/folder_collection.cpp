/*
 * Exposes the inherited item list through the folder collection's COM methods: each collection
 * method forwards to m_Items and returns its HRESULT unchanged, so index checks and references are
 * settled there. Item and IndexOf run the same lookup by index.
 */
#include "client/folder_collection.h"

void* CFolderCollection::GetInterface(REFIID riid) {
  // The dual interface is asked first; an IID it does not answer goes on to the error-info lookup,
  // whose result is final.
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

HRESULT CFolderCollection::get_Count(LONG* pVal) { return m_Items.Count(pVal); }
HRESULT CFolderCollection::get_Length(LONG* pVal) { return m_Items.Count(pVal); }
HRESULT CFolderCollection::get_Item(LONG Index, IImap4Folder** pVal) { return m_Items.Item(Index, pVal); }
HRESULT CFolderCollection::IndexOf(LONG Index, IImap4Folder** pVal) { return m_Items.Item(Index, pVal); }
HRESULT CFolderCollection::Add(IImap4Folder* Folder) { return m_Items.Add(Folder); }
HRESULT CFolderCollection::Insert(LONG Index, IImap4Folder* Folder) { return m_Items.Insert(Index, Folder); }
HRESULT CFolderCollection::Clear() { return m_Items.Clear(); }
HRESULT CFolderCollection::Remove(IImap4Folder* Folder) { return m_Items.Remove(Folder); }
HRESULT CFolderCollection::RemoveAt(LONG Index) { return m_Items.RemoveAt(Index); }
