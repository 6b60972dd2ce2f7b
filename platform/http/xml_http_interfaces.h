// The server XML HTTP request as its callers use it: a dual interface, so the
// component calls it early-bound and scripts late-bound by name, with the
// DISPIDs of the platform's request object. Only the members the callers use
// are here; the vtable holds them in this order after the seven IUnknown and
// IDispatch slots. The component reaches it only through this interface, so a
// test can put a recording object in its place.
#pragma once

#include "platform/com/oleauto.h"

// "MSXML2.ServerXMLHTTP.6.0" (kept and reused by its caller) and
// "MSXML2.ServerXMLHTTP" (a new object per request): one implementation,
// served by the platform module QuillpostXml.so.
QP_DEFINE_IID(CLSID_QpServerXmlHttp60, 0x6B1E2A50, 0x3C5D, 0x4E7F, 0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70);
QP_DEFINE_IID(CLSID_QpServerXmlHttp, 0x6B1E2A51, 0x3C5D, 0x4E7F, 0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70);
QP_DEFINE_IID(IID_IServerXMLHTTPRequest2, 0x6B1E2A52, 0x3C5D, 0x4E7F, 0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70);

enum : DISPID {
  DISPID_XMLHTTP_OPEN = 1,
  DISPID_XMLHTTP_SETREQUESTHEADER = 2,
  DISPID_XMLHTTP_GETALLRESPONSEHEADERS = 4,
  DISPID_XMLHTTP_SEND = 5,
  DISPID_XMLHTTP_ABORT = 6,
  DISPID_XMLHTTP_STATUS = 7,
  DISPID_XMLHTTP_STATUSTEXT = 8,
  DISPID_XMLHTTP_RESPONSETEXT = 10,
  DISPID_XMLHTTP_RESPONSEBODY = 11,
  DISPID_XMLHTTP_READYSTATE = 13,
  DISPID_XMLHTTP_SETTIMEOUTS = 15,
  DISPID_XMLHTTP_WAITFORRESPONSE = 16,
  DISPID_XMLHTTP_SETPROXY = 19,
  DISPID_XMLHTTP_SETPROXYCREDENTIALS = 20,
};

// setProxy's first argument.
enum SXH_PROXY_SETTING : LONG {
  SXH_PROXY_SET_DEFAULT = 0,
  SXH_PROXY_SET_PRECONFIG = 0,
  SXH_PROXY_SET_DIRECT = 1,
  SXH_PROXY_SET_PROXY = 2,
};

// readyState: 0 unsent, 1 opened, 2 sent, 3 receiving, 4 done.
constexpr LONG kXmlHttpUninitialized = 0;
constexpr LONG kXmlHttpLoaded = 1;
constexpr LONG kXmlHttpLoading = 2;
constexpr LONG kXmlHttpInteractive = 3;
constexpr LONG kXmlHttpCompleted = 4;

// Failures of the transfer (resolve, connect, TLS, time-out, reset) are COM
// errors with error info whose description names the step.
struct IServerXMLHTTPRequest2 : IDispatch {
  // async is VT_BOOL (absent: true); user and password VT_BSTR or absent.
  virtual HRESULT STDMETHODCALLTYPE open(BSTR method, BSTR url, VARIANT async, VARIANT user,
                                         VARIANT password) = 0;
  virtual HRESULT STDMETHODCALLTYPE setRequestHeader(BSTR header, BSTR value) = 0;
  // The final response's header block, lines ended by CR LF.
  virtual HRESULT STDMETHODCALLTYPE getAllResponseHeaders(BSTR* headers) = 0;
  // body: VT_BSTR (sent as UTF-8), VT_ARRAY|VT_UI1 (sent as the bytes), or empty.
  virtual HRESULT STDMETHODCALLTYPE send(VARIANT body) = 0;
  virtual HRESULT STDMETHODCALLTYPE abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_status(LONG* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_statusText(BSTR* text) = 0;
  // The body decoded by the response's charset (UTF-8 when it names none).
  virtual HRESULT STDMETHODCALLTYPE get_responseText(BSTR* text) = 0;
  // The body's raw bytes as VT_ARRAY|VT_UI1.
  virtual HRESULT STDMETHODCALLTYPE get_responseBody(VARIANT* body) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_readyState(LONG* state) = 0;
  // Milliseconds; 0 is no limit. Send and receive limit inactivity.
  virtual HRESULT STDMETHODCALLTYPE setTimeouts(LONG resolve, LONG connect, LONG send,
                                                LONG receive) = 0;
  // seconds: a number, or absent for no limit; done is VARIANT_TRUE once the
  // response is complete.
  virtual HRESULT STDMETHODCALLTYPE waitForResponse(VARIANT seconds, VARIANT_BOOL* done) = 0;
  // server "host:port"; bypass a list of names or absent.
  virtual HRESULT STDMETHODCALLTYPE setProxy(SXH_PROXY_SETTING setting, VARIANT server,
                                             VARIANT bypass) = 0;
  virtual HRESULT STDMETHODCALLTYPE setProxyCredentials(BSTR user, BSTR password) = 0;
};
