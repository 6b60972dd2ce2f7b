// BrowserUi: shows a sign-in page in a browser and gets rid of the browser
// afterwards: the system's URL handler, the installed browser's program
// (optionally a private window whose process the object keeps), and
// closing windows by their title. No member reports an error.
#pragma once

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "platform/shell/process.h"

class CBrowserUi : public qp::frame::ComObjectRoot, public qp::frame::IDispatchImpl<IBrowserUi, &IID_IBrowserUi> {
 public:
  void* GetInterface(REFIID riid) { return DualInterface(riid); }

  HRESULT STDMETHODCALLTYPE OpenUrl(BSTR Url, VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE OpenIEObject(BSTR Url, LONG Left, LONG Top, LONG Height, LONG Width,
                                         VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE GetLastError(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE OpenIE(BSTR Url, VARIANT_BOOL IsPrivate, VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE GetIEVersion(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE ClosePrivateIE() override;
  HRESULT STDMETHODCALLTYPE IsPrivateIEClosed(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE CloseBrowserByTitle(BSTR Title) override;
  HRESULT STDMETHODCALLTYPE CloseBrowserByTitleEx(BSTR Title, LONG TimeoutMs) override;

 private:
  // The private browser started last; dropping it lets the browser run on.
  qp::shell::Process m_PrivateBrowser;
};
