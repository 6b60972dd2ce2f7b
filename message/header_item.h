// HeaderItem: one header field, its name and raw value kept as UTF-8, with
// the value's main part, a parameter or its decoded form on request.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"
#include "message/header_fill.h"

class CHeaderItem : public qp::frame::ComObjectRoot,
                    public qp::frame::IDispatchImpl<IHeaderItem, &IID_IHeaderItem>,
                    public qp::frame::SupportErrorInfoImpl<&IID_IHeaderItem>,
                    public IHeaderItemFill {
 public:
  void* GetInterface(REFIID riid);

  HRESULT STDMETHODCALLTYPE FillFromPage(std::string_view key, std::string_view value, UINT codePage) override;

  HRESULT STDMETHODCALLTYPE get_HeaderKey(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_HeaderKey(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_HeaderValue(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_HeaderValue(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_DecodedValue(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE SubValue(BSTR SubKey, BSTR* pVal) override;

 private:
  std::string m_HeaderKey;
  std::string m_HeaderValue;
  // The decoded value, made on first request and kept until the value
  // changes; words of unknown charsets depend on the thread's ANSI code
  // page, so the page it was made with is kept too (0: none made yet).
  std::string m_Decoded;
  UINT m_DecodedPage = 0;
};
