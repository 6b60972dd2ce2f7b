/*
 * Passes each list call to the inherited m_Items and hands its status back to the host. Two pairs
 * share one call each, get_Count with get_Length and get_Item with IndexOf, and have to be changed
 * together.
 */
#include "message/attachment_collection.h"

// The error-info lookup runs only for an id that the dual interface does not answer.
void* CAttachmentCollection::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

HRESULT CAttachmentCollection::get_Count(LONG* pVal) { return m_Items.Count(pVal); }
HRESULT CAttachmentCollection::get_Length(LONG* pVal) { return m_Items.Count(pVal); }
HRESULT CAttachmentCollection::get_Item(LONG Index, IAttachment** pVal) { return m_Items.Item(Index, pVal); }
HRESULT CAttachmentCollection::Add(IAttachment* Attachment) { return m_Items.Add(Attachment); }
HRESULT CAttachmentCollection::Insert(LONG Index, IAttachment* Attachment) { return m_Items.Insert(Index, Attachment); }
HRESULT CAttachmentCollection::Clear() { return m_Items.Clear(); }
HRESULT CAttachmentCollection::Remove(IAttachment* Attachment) { return m_Items.Remove(Attachment); }
HRESULT CAttachmentCollection::RemoveAt(LONG Index) { return m_Items.RemoveAt(Index); }
HRESULT CAttachmentCollection::IndexOf(LONG Index, IAttachment** pVal) { return m_Items.Item(Index, pVal); }
