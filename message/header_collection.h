// HeaderCollection: an ordered list of HeaderItem references with lookups
// by field name (case-insensitive, first match).
#pragma once

#include "QuillpostObj.h"
#include "base/object_collection.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"

class CHeaderCollection : public qp::frame::ComObjectRoot,
                          public qp::frame::IDispatchImpl<IHeaderCollection, &IID_IHeaderCollection>,
                          public qp::frame::SupportErrorInfoImpl<&IID_IHeaderCollection> {
 public:
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE get_Count(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE Item(LONG Index, IHeaderItem** pVal) override;
  HRESULT STDMETHODCALLTYPE GetValueOfKey(BSTR HeaderKey, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE Add(IHeaderItem* oHeader) override;
  HRESULT STDMETHODCALLTYPE Insert(LONG Index, IHeaderItem* oHeader) override;
  HRESULT STDMETHODCALLTYPE SearchKey(BSTR HeaderKey, LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE Remove(BSTR HeaderKey) override;
  HRESULT STDMETHODCALLTYPE RemoveAt(LONG Index) override;
  HRESULT STDMETHODCALLTYPE get_Length(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE IndexOf(LONG Index, IHeaderItem** pVal) override;

 private:
  CObjectCollection m_Items;
};
