// MailInfoCollection: a listing handed to the host, an ordered list of
// MailInfo references.
#pragma once

#include "QuillpostObj.h"
#include "base/object_collection.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"

class CMailInfoCollection
    : public qp::frame::ComObjectRoot,
      public qp::frame::IDispatchImpl<IMailInfoCollection, &IID_IMailInfoCollection>,
      public qp::frame::SupportErrorInfoImpl<&IID_IMailInfoCollection> {
 public:
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE get_Count(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Length(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE Add(IMailInfo* Info) override;
  HRESULT STDMETHODCALLTYPE Insert(LONG Index, IMailInfo* Info) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE Remove(IMailInfo* Info) override;
  HRESULT STDMETHODCALLTYPE RemoveAt(LONG Index) override;
  HRESULT STDMETHODCALLTYPE IndexOf(LONG Index, IMailInfo** pVal) override;
  HRESULT STDMETHODCALLTYPE get_Item(LONG Index, IMailInfo** pVal) override;

 private:
  CObjectCollection m_Items;
};
