/*
 * Stores a folder's texts, flags and children, the children as one VARIANT array. The simple
 * properties go through four small helpers. After construction the array changes only in
 * ReplaceSubFolders, which Init and put_SubFolderList call once their new value is complete, so a
 * failure before that leaves the old children in place. FindChild and Find share one recursive
 * search and differ only in the array they start from.
 */
#include "client/imap4_folder.h"

#include "client/imap4_folder_array.h"
#include "client/imap4_folder_search.h"

namespace {

using qp::frame::ComPtr;
using qp::frame::OwnedBstr;

HRESULT GetText(const OwnedBstr& value, BSTR* out) {
  // The out pointer is checked before the copy is made, so a null one costs no allocation.
  if (!out) return E_POINTER;
  *out = value.Copy();
  return S_OK;
}

HRESULT PutText(OwnedBstr& value, BSTR text) {
  value.Assign(text);
  return S_OK;
}

HRESULT GetFlag(bool value, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT PutFlag(bool& value, VARIANT_BOOL flag) {
  // Only VARIANT_TRUE (-1) is stored as true; a plain 1 is stored as false.
  value = flag == VARIANT_TRUE;
  return S_OK;
}

}  // namespace

// Makes the VARIANT valid at once: if FinalConstruct fails, the destructor still runs VariantClear
// on it, which must not see random bytes.
CImap4Folder::CImap4Folder() { VariantInit(&m_SubFolders); }
CImap4Folder::~CImap4Folder() { VariantClear(&m_SubFolders); }

HRESULT CImap4Folder::FinalConstruct() {
  // Starts the folder with an array of no folders. This is done outside the constructor because
  // making the array can fail and a constructor has no HRESULT to return.
  return MakeFolderArray({}, &m_SubFolders) ? S_OK : E_OUTOFMEMORY;
}

void* CImap4Folder::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

HRESULT CImap4Folder::get_FullPath(BSTR* pVal) { return GetText(m_FullPath, pVal); }
HRESULT CImap4Folder::put_FullPath(BSTR newVal) { return PutText(m_FullPath, newVal); }
HRESULT CImap4Folder::get_IMAP4FolderFlags(BSTR* pVal) { return GetText(m_IMAP4FolderFlags, pVal); }
HRESULT CImap4Folder::put_IMAP4FolderFlags(BSTR newVal) { return PutText(m_IMAP4FolderFlags, newVal); }
HRESULT CImap4Folder::get_LocalPath(BSTR* pVal) { return GetText(m_LocalPath, pVal); }
HRESULT CImap4Folder::put_LocalPath(BSTR newVal) { return PutText(m_LocalPath, newVal); }
HRESULT CImap4Folder::get_Name(BSTR* pVal) { return GetText(m_Name, pVal); }
HRESULT CImap4Folder::put_Name(BSTR newVal) { return PutText(m_Name, newVal); }
HRESULT CImap4Folder::get_ServerPath(BSTR* pVal) { return GetText(m_ServerPath, pVal); }
HRESULT CImap4Folder::put_ServerPath(BSTR newVal) { return PutText(m_ServerPath, newVal); }
HRESULT CImap4Folder::get_ChangeKey(BSTR* pVal) { return GetText(m_ChangeKey, pVal); }
HRESULT CImap4Folder::put_ChangeKey(BSTR newVal) { return PutText(m_ChangeKey, newVal); }
HRESULT CImap4Folder::get_UID(BSTR* pVal) { return GetText(m_UID, pVal); }
HRESULT CImap4Folder::put_UID(BSTR newVal) { return PutText(m_UID, newVal); }

HRESULT CImap4Folder::get_Subscribed(VARIANT_BOOL* pVal) { return GetFlag(m_Subscribed, pVal); }
HRESULT CImap4Folder::put_Subscribed(VARIANT_BOOL newVal) { return PutFlag(m_Subscribed, newVal); }
HRESULT CImap4Folder::get_NoSelect(VARIANT_BOOL* pVal) { return GetFlag(m_NoSelect, pVal); }
HRESULT CImap4Folder::put_NoSelect(VARIANT_BOOL newVal) { return PutFlag(m_NoSelect, newVal); }
HRESULT CImap4Folder::get_EWSPublicFolder(VARIANT_BOOL* pVal) { return GetFlag(m_EWSPublicFolder, pVal); }
HRESULT CImap4Folder::put_EWSPublicFolder(VARIANT_BOOL newVal) { return PutFlag(m_EWSPublicFolder, newVal); }
HRESULT CImap4Folder::get_HasChildren(VARIANT_BOOL* pVal) { return GetFlag(m_HasChildren, pVal); }
HRESULT CImap4Folder::put_HasChildren(VARIANT_BOOL newVal) { return PutFlag(m_HasChildren, newVal); }

// The array is copied, each folder in it with one more reference.
HRESULT CImap4Folder::get_SubFolders(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  // VariantCopy frees what its destination holds. The caller's out VARIANT may be uninitialised,
  // so it is made empty first.
  VariantInit(pVal);
  return VariantCopy(pVal, &m_SubFolders);
}

// Takes over *value (left empty); the old value is released only after the
// new one is in place, since it may hold the last reference to whatever
// the host passed in.
HRESULT CImap4Folder::ReplaceSubFolders(VARIANT* value) {
  // These plain struct copies move ownership without touching a reference count. VariantInit then
  // empties the source; otherwise two VARIANTs would release the same contents.
  VARIANT old = m_SubFolders;
  m_SubFolders = *value;
  VariantInit(value);
  VariantClear(&old);
  return S_OK;
}

// Any value is kept; a reference is followed so that nothing points into
// the caller's memory afterwards.
HRESULT CImap4Folder::Init(VARIANT newVal) {
  VARIANT copy;
  VariantInit(&copy);
  // The VARIANT comes by value, but what it points to still belongs to the caller, so the folder
  // needs a copy of its own.
  HRESULT hr = CopyDereferenced(&copy, newVal);
  if (FAILED(hr)) return hr;
  return ReplaceSubFolders(&copy);
}

HRESULT CImap4Folder::FindChild(BSTR Name, IImap4Folder** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = FindFolderRecursive(m_SubFolders, Name);
  // S_OK says only that the search ran; callers have to look at *pVal to learn whether a folder
  // was found.
  return S_OK;
}

// Searches the array passed in and uses nothing of this folder, so any folder object can serve for
// the call.
HRESULT CImap4Folder::Find(VARIANT Folders, BSTR Name, IImap4Folder** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = FindFolderRecursive(Folders, Name);
  return S_OK;
}

HRESULT CImap4Folder::get_SubFolderList(IFolderCollection** pVal) {
  if (!pVal) return E_POINTER;
  // The collection is made from the array at each call, since the folder stores no collection.
  return FolderCollectionFromArray(m_SubFolders, pVal);
}

// The array holds the collection's items, not the collection.
HRESULT CImap4Folder::put_SubFolderList(IFolderCollection* newVal) {
  FolderRefs folders;
  LONG count = 0;
  // A null collection skips the loop and leaves the list empty, so putting null removes all
  // children.
  if (newVal && SUCCEEDED(newVal->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      // A new pointer for each round, so put() always receives into an empty one; the move then
      // hands its reference to the vector.
      ComPtr<IImap4Folder> item;
      newVal->get_Item(i, item.put());
      folders.push_back(std::move(item));
    }
  }
  VARIANT array;
  // The folder keeps its present children when the new array cannot be made.
  if (!MakeFolderArray(folders, &array)) return E_OUTOFMEMORY;
  return ReplaceSubFolders(&array);
}
