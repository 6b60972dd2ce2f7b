// FolderCollection: an ordered list of Imap4Folder references (a folder
// tree's top level or a folder's sub-folders, handed to the host).
#pragma once

#include "QuillpostObj.h"
#include "base/object_collection.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"

class CFolderCollection : public qp::frame::ComObjectRoot,
                          public qp::frame::IDispatchImpl<IFolderCollection, &IID_IFolderCollection>,
                          public qp::frame::SupportErrorInfoImpl<&IID_IFolderCollection> {
 public:
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE get_Count(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Length(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Item(LONG Index, IImap4Folder** pVal) override;
  HRESULT STDMETHODCALLTYPE IndexOf(LONG Index, IImap4Folder** pVal) override;
  HRESULT STDMETHODCALLTYPE Add(IImap4Folder* Folder) override;
  HRESULT STDMETHODCALLTYPE Insert(LONG Index, IImap4Folder* Folder) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE Remove(IImap4Folder* Folder) override;
  HRESULT STDMETHODCALLTYPE RemoveAt(LONG Index) override;

 private:
  CObjectCollection m_Items;
};
