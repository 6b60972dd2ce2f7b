// Imap4Folder: one mailbox folder of any protocol, a property bag whose
// SubFolders (an array of folder references) makes the folder tree.
#pragma once

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"
#include "frame/owned_bstr.h"

// Setters change only this object and send nothing to a server. Creation takes two steps, the
// constructor and then FinalConstruct. A folder holds references to its children but has no link
// to its parent, so the tree must be walked from the top.
class CImap4Folder : public qp::frame::ComObjectRoot,
                     public qp::frame::IDispatchImpl<IImap4Folder, &IID_IImap4Folder>,
                     public qp::frame::SupportErrorInfoImpl<&IID_IImap4Folder> {
 public:
  CImap4Folder();
  ~CImap4Folder();
  // Has to succeed before the object is used: it creates the empty child array and returns
  // E_OUTOFMEMORY when it cannot.
  HRESULT FinalConstruct();
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE get_FullPath(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_FullPath(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_IMAP4FolderFlags(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_IMAP4FolderFlags(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_LocalPath(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_LocalPath(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* pVal) override;
  // Replaces the name alone; FullPath, LocalPath and ServerPath are not recalculated from it.
  HRESULT STDMETHODCALLTYPE put_Name(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_Subscribed(VARIANT_BOOL* pVal) override;
  // Records the state only; subscribing on the server is a separate operation of the back end.
  HRESULT STDMETHODCALLTYPE put_Subscribed(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_ServerPath(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ServerPath(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_SubFolders(VARIANT* pVal) override;
  // Serves as the setter for SubFolders, replacing the whole array; there is no method here to add
  // a single child.
  HRESULT STDMETHODCALLTYPE Init(VARIANT newVal) override;
  HRESULT STDMETHODCALLTYPE get_NoSelect(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_NoSelect(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_ChangeKey(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ChangeKey(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_UID(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_UID(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE FindChild(BSTR Name, IImap4Folder** pVal) override;
  HRESULT STDMETHODCALLTYPE Find(VARIANT Folders, BSTR Name, IImap4Folder** pVal) override;
  HRESULT STDMETHODCALLTYPE get_EWSPublicFolder(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_EWSPublicFolder(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_SubFolderList(IFolderCollection** pVal) override;
  // Takes the items out of the collection, so later changes to that collection do not reach the
  // folder.
  HRESULT STDMETHODCALLTYPE put_SubFolderList(IFolderCollection* newVal) override;
  HRESULT STDMETHODCALLTYPE get_HasChildren(VARIANT_BOOL* pVal) override;
  // A stored flag, not derived from SubFolders: replacing the children does not update it, so
  // whoever does so has to set it too.
  HRESULT STDMETHODCALLTYPE put_HasChildren(VARIANT_BOOL newVal) override;

 private:
  // value must be a valid VARIANT that the caller is ready to give up; it is empty on return.
  HRESULT ReplaceSubFolders(VARIANT* value);

  qp::frame::OwnedBstr m_FullPath;
  qp::frame::OwnedBstr m_IMAP4FolderFlags;
  qp::frame::OwnedBstr m_LocalPath;
  qp::frame::OwnedBstr m_Name;
  qp::frame::OwnedBstr m_ServerPath;
  qp::frame::OwnedBstr m_ChangeKey;
  qp::frame::OwnedBstr m_UID;
  bool m_Subscribed = false;
  bool m_NoSelect = false;
  bool m_EWSPublicFolder = false;
  bool m_HasChildren = false;
  // A raw VARIANT does not manage itself, so the constructor initialises it and the destructor
  // clears it, which releases the folder's references to its children.
  VARIANT m_SubFolders;
};
