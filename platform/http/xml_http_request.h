// The server XML HTTP request object ("MSXML2.ServerXMLHTTP.6.0" and
// "MSXML2.ServerXMLHTTP"). Calls come from the host's thread and, for a
// new-mail wait, from its worker; one lock keeps them apart, and abort works
// from any thread without it.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/http/http_transfer.h"
#include "platform/http/xml_http_factory.h"

namespace qp::http {

// The type info of the request interface, from the module's own tables.
HRESULT LoadRequestTypeInfo(ITypeInfo** info);

class ServerXmlHttp final : public IServerXMLHTTPRequest2, public ISupportErrorInfo {
 public:
  ServerXmlHttp();
  ~ServerXmlHttp();
  ServerXmlHttp(const ServerXmlHttp&) = delete;
  ServerXmlHttp& operator=(const ServerXmlHttp&) = delete;

  // IUnknown, IDispatch, ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excepinfo, UINT* argErr) override;
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;
  bool Usable() const { return transfer_.Usable(); }

  // IServerXMLHTTPRequest2
  HRESULT STDMETHODCALLTYPE open(BSTR method, BSTR url, VARIANT async, VARIANT user, VARIANT password) override;
  HRESULT STDMETHODCALLTYPE setRequestHeader(BSTR header, BSTR value) override;
  HRESULT STDMETHODCALLTYPE getAllResponseHeaders(BSTR* headers) override;
  HRESULT STDMETHODCALLTYPE send(VARIANT body) override;
  HRESULT STDMETHODCALLTYPE abort() override;
  HRESULT STDMETHODCALLTYPE get_status(LONG* status) override;
  HRESULT STDMETHODCALLTYPE get_statusText(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE get_responseText(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE get_responseBody(VARIANT* body) override;
  HRESULT STDMETHODCALLTYPE get_readyState(LONG* state) override;
  HRESULT STDMETHODCALLTYPE setTimeouts(LONG resolve, LONG connect, LONG send, LONG receive) override;
  HRESULT STDMETHODCALLTYPE waitForResponse(VARIANT seconds, VARIANT_BOOL* done) override;
  HRESULT STDMETHODCALLTYPE setProxy(SXH_PROXY_SETTING setting, VARIANT server, VARIANT bypass) override;
  HRESULT STDMETHODCALLTYPE setProxyCredentials(BSTR user, BSTR password) override;

 private:
  enum class Phase { kUnsent, kOpened, kSent };

  HRESULT LoadTypeInfo();
  // The response once complete; else raises why there is none.
  HRESULT CheckResponse();
  HRESULT Outcome();

  std::atomic<ULONG> refs_{1};
  ITypeInfo* typeInfo_ = nullptr;
  std::mutex typeInfoMutex_;
  std::mutex mutex_;
  HttpTransfer transfer_;
  HttpRequestPlan pending_;
  HttpTimeouts timeouts_;
  HttpProxy proxy_;
  Phase phase_ = Phase::kUnsent;
  bool async_ = true;
  bool aborted_ = false;
};

// Sets the thread's error info to the failure and returns its code.
HRESULT RaiseFailure(const HttpFailure& failure);

}  // namespace qp::http
