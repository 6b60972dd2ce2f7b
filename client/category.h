// Category: one category name of a message (Exchange Web Services, Graph).
#pragma once

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/owned_bstr.h"

class CCategory : public qp::frame::ComObjectRoot,
                  public qp::frame::IDispatchImpl<ICategory, &IID_ICategory> {
 public:
  void* GetInterface(REFIID riid) { return DualInterface(riid); }

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Name(BSTR newVal) override;

 private:
  qp::frame::OwnedBstr m_Name;
};
