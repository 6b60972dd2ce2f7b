// CategoryCollection: the category names of a message, each name at most
// once (letter case ignored); empty names are not taken.
#pragma once

#include "QuillpostObj.h"
#include "base/object_collection.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"

class CCategoryCollection
    : public qp::frame::ComObjectRoot,
      public qp::frame::IDispatchImpl<ICategoryCollection, &IID_ICategoryCollection>,
      public qp::frame::SupportErrorInfoImpl<&IID_ICategoryCollection> {
 public:
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE get_Length(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE Add(ICategory* Category) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE RemoveAt(LONG Index) override;
  HRESULT STDMETHODCALLTYPE Item(LONG Index, ICategory** pVal) override;
  HRESULT STDMETHODCALLTYPE Exists(BSTR Name, VARIANT_BOOL* pVal) override;

 private:
  bool Holds(const char16_t* name) const;

  CObjectCollection m_Items;
};
