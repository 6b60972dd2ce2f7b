// AttachmentCollection: an ordered list of Attachment references.
#pragma once

#include "QuillpostObj.h"
#include "base/object_collection.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"

class CAttachmentCollection : public qp::frame::ComObjectRoot,
                           public qp::frame::IDispatchImpl<IAttachmentCollection, &IID_IAttachmentCollection>,
                           public qp::frame::SupportErrorInfoImpl<&IID_IAttachmentCollection> {
 public:
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE get_Count(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Length(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Item(LONG Index, IAttachment** pVal) override;
  HRESULT STDMETHODCALLTYPE Add(IAttachment* Attachment) override;
  HRESULT STDMETHODCALLTYPE Insert(LONG Index, IAttachment* Attachment) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE Remove(IAttachment* Attachment) override;
  HRESULT STDMETHODCALLTYPE RemoveAt(LONG Index) override;
  HRESULT STDMETHODCALLTYPE IndexOf(LONG Index, IAttachment** pVal) override;

 private:
  CObjectCollection m_Items;
};
