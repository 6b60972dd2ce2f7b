// AddressCollection: an ordered list of MailAddress references.
#pragma once

#include "QuillpostObj.h"
#include "base/object_collection.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"

class CAddressCollection : public qp::frame::ComObjectRoot,
                           public qp::frame::IDispatchImpl<IAddressCollection, &IID_IAddressCollection>,
                           public qp::frame::SupportErrorInfoImpl<&IID_IAddressCollection> {
 public:
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE get_Count(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Length(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Item(LONG Index, IMailAddress** pVal) override;
  HRESULT STDMETHODCALLTYPE Add(IMailAddress* Address) override;
  HRESULT STDMETHODCALLTYPE Insert(LONG Index, IMailAddress* Address) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE Remove(IMailAddress* Address) override;
  HRESULT STDMETHODCALLTYPE RemoveAt(LONG Index) override;
  HRESULT STDMETHODCALLTYPE IndexOf(LONG Index, IMailAddress** pVal) override;

 private:
  CObjectCollection m_Items;
};
