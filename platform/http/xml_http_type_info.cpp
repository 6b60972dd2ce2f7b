// The request interface as late binding reads it: names, DISPIDs,
// parameters and one thunk per member, served as a type library of the
// module's own.
#include "platform/com/typelib_desc.h"
#include "platform/http/xml_http_request.h"

namespace qp::http {

namespace {

using qp::com::FuncDesc;
using qp::com::InterfaceDesc;
using qp::com::ParamDesc;
using qp::com::TypeLibDesc;

// The cast undoes a void* that has to have been made from this exact interface pointer.
// ServerXmlHttp has two interface bases, so a pointer to the object's ISupportErrorInfo side would
// reach the wrong vtable here.
IServerXMLHTTPRequest2* Self(void* iface) { return static_cast<IServerXMLHTTPRequest2*>(iface); }

// Hands the string over without a copy, so whoever clears the result frees it. On failure the
// result stays untouched and the code passes through.
HRESULT PutBstr(HRESULT hr, BSTR value, VARIANT* result) {
  if (SUCCEEDED(hr)) {
    result->vt = VT_BSTR;
    result->bstrVal = value;
  }
  return hr;
}

HRESULT PutLong(HRESULT hr, LONG value, VARIANT* result) {
  if (SUCCEEDED(hr)) {
    result->vt = VT_I4;
    result->lVal = value;
  }
  return hr;
}

// Arguments arrive in declaration order, a[0] being the first entry of kOpen, not reversed as in
// DISPPARAMS. The thunks read union members without looking at vt, so each slot must already hold
// the type its parameter table gives. The VARIANT parameters pass through whole, which leaves open
// itself to tell an omitted async, user or password.
HRESULT Open(void* i, VARIANT* a, VARIANT*) { return Self(i)->open(a[0].bstrVal, a[1].bstrVal, a[2], a[3], a[4]); }
HRESULT SetRequestHeader(void* i, VARIANT* a, VARIANT*) { return Self(i)->setRequestHeader(a[0].bstrVal, a[1].bstrVal); }
// The text starts as null so that PutBstr never receives an indeterminate pointer, even when the
// call fails.
HRESULT GetAllResponseHeaders(void* i, VARIANT*, VARIANT* r) {
  BSTR text = nullptr;
  HRESULT hr = Self(i)->getAllResponseHeaders(&text);
  return PutBstr(hr, text, r);
}
HRESULT Send(void* i, VARIANT* a, VARIANT*) { return Self(i)->send(a[0]); }
HRESULT Abort(void* i, VARIANT*, VARIANT*) { return Self(i)->abort(); }
HRESULT Status(void* i, VARIANT*, VARIANT* r) {
  LONG value = 0;
  HRESULT hr = Self(i)->get_status(&value);
  return PutLong(hr, value, r);
}
HRESULT StatusText(void* i, VARIANT*, VARIANT* r) {
  BSTR text = nullptr;
  HRESULT hr = Self(i)->get_statusText(&text);
  return PutBstr(hr, text, r);
}
HRESULT ResponseText(void* i, VARIANT*, VARIANT* r) {
  BSTR text = nullptr;
  HRESULT hr = Self(i)->get_responseText(&text);
  return PutBstr(hr, text, r);
}
// The method fills the caller's VARIANT itself, type tag included, so no Put helper is needed.
HRESULT ResponseBody(void* i, VARIANT*, VARIANT* r) { return Self(i)->get_responseBody(r); }
HRESULT ReadyState(void* i, VARIANT*, VARIANT* r) {
  LONG value = 0;
  HRESULT hr = Self(i)->get_readyState(&value);
  return PutLong(hr, value, r);
}
HRESULT SetTimeouts(void* i, VARIANT* a, VARIANT*) {
  return Self(i)->setTimeouts(a[0].lVal, a[1].lVal, a[2].lVal, a[3].lVal);
}
// The out parameter is the second entry of kWait but has no slot in a: its value travels through
// r. A wait that runs to its end without a response can thus be told from a failure, the one by
// boolVal, the other by the HRESULT.
HRESULT WaitForResponse(void* i, VARIANT* a, VARIANT* r) {
  VARIANT_BOOL done = VARIANT_FALSE;
  HRESULT hr = Self(i)->waitForResponse(a[0], &done);
  if (SUCCEEDED(hr)) {
    r->vt = VT_BOOL;
    r->boolVal = done;
  }
  return hr;
}
// The enum is described as a plain VT_I4 in kProxy, hence lVal and the cast. No range check
// happens here, so setProxy sees whatever number the script passed.
HRESULT SetProxy(void* i, VARIANT* a, VARIANT*) {
  return Self(i)->setProxy(static_cast<SXH_PROXY_SETTING>(a[0].lVal), a[1], a[2]);
}
HRESULT SetProxyCredentials(void* i, VARIANT* a, VARIANT*) {
  return Self(i)->setProxyCredentials(a[0].bstrVal, a[1].bstrVal);
}

constexpr USHORT kIn = PARAMFLAG_FIN;
// Optional parameters are VARIANTs throughout these tables, because only a VARIANT can carry the
// "missing argument" marker. They also come after the required ones, as automation demands.
constexpr USHORT kOpt = PARAMFLAG_FIN | PARAMFLAG_FOPT;
// Marks the value that a late-bound caller receives as the result of the call rather than as an
// argument.
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
constexpr ParamDesc kOpen[] = {{u"bstrMethod", VT_BSTR, nullptr, kIn, nullptr},
                               {u"bstrUrl", VT_BSTR, nullptr, kIn, nullptr},
                               {u"bAsync", VT_VARIANT, nullptr, kOpt, nullptr},
                               {u"bstrUser", VT_VARIANT, nullptr, kOpt, nullptr},
                               {u"bstrPassword", VT_VARIANT, nullptr, kOpt, nullptr}};
// Shared by setRequestHeader and setProxyCredentials, so named arguments for the credentials are
// bstrName and bstrValue too. Renaming an entry changes both members.
constexpr ParamDesc kTwoTexts[] = {{u"bstrName", VT_BSTR, nullptr, kIn, nullptr},
                                   {u"bstrValue", VT_BSTR, nullptr, kIn, nullptr}};
constexpr ParamDesc kBstrOut[] = {{u"value", VT_BSTR, nullptr, kRetval, nullptr}};
constexpr ParamDesc kLongOut[] = {{u"value", VT_I4, nullptr, kRetval, nullptr}};
constexpr ParamDesc kVariantOut[] = {{u"value", VT_VARIANT, nullptr, kRetval, nullptr}};
constexpr ParamDesc kSend[] = {{u"varBody", VT_VARIANT, nullptr, kOpt, nullptr}};
constexpr ParamDesc kTimeouts[] = {{u"resolveTimeout", VT_I4, nullptr, kIn, nullptr},
                                   {u"connectTimeout", VT_I4, nullptr, kIn, nullptr},
                                   {u"sendTimeout", VT_I4, nullptr, kIn, nullptr},
                                   {u"receiveTimeout", VT_I4, nullptr, kIn, nullptr}};
constexpr ParamDesc kWait[] = {{u"timeoutInSeconds", VT_VARIANT, nullptr, kOpt, nullptr},
                               {u"isSuccessful", VT_BOOL, nullptr, kRetval, nullptr}};
constexpr ParamDesc kProxy[] = {{u"proxySetting", VT_I4, nullptr, kIn, nullptr},
                                {u"varProxyServer", VT_VARIANT, nullptr, kOpt, nullptr},
                                {u"varBypassList", VT_VARIANT, nullptr, kOpt, nullptr}};

constexpr INVOKEKIND kGet = INVOKE_PROPERTYGET;
constexpr INVOKEKIND kCall = INVOKE_FUNC;

// The number after the kind is the vtable slot: IUnknown and IDispatch fill 0 to 6, so open is 7
// and setProxyCredentials 20. Slots have to follow the interface's method order. The number after
// each parameter table is its length with the return value counted, so waitForResponse has 2
// although callers pass at most one argument.
constexpr FuncDesc kFuncs[] = {
    {u"open", DISPID_XMLHTTP_OPEN, kCall, 7, kOpen, 5, nullptr, Open},
    {u"setRequestHeader", DISPID_XMLHTTP_SETREQUESTHEADER, kCall, 8, kTwoTexts, 2, nullptr, SetRequestHeader},
    {u"getAllResponseHeaders", DISPID_XMLHTTP_GETALLRESPONSEHEADERS, kCall, 9, kBstrOut, 1, nullptr,
     GetAllResponseHeaders},
    {u"send", DISPID_XMLHTTP_SEND, kCall, 10, kSend, 1, nullptr, Send},
    {u"abort", DISPID_XMLHTTP_ABORT, kCall, 11, nullptr, 0, nullptr, Abort},
    {u"status", DISPID_XMLHTTP_STATUS, kGet, 12, kLongOut, 1, nullptr, Status},
    {u"statusText", DISPID_XMLHTTP_STATUSTEXT, kGet, 13, kBstrOut, 1, nullptr, StatusText},
    {u"responseText", DISPID_XMLHTTP_RESPONSETEXT, kGet, 14, kBstrOut, 1, nullptr, ResponseText},
    {u"responseBody", DISPID_XMLHTTP_RESPONSEBODY, kGet, 15, kVariantOut, 1, nullptr, ResponseBody},
    {u"readyState", DISPID_XMLHTTP_READYSTATE, kGet, 16, kLongOut, 1, nullptr, ReadyState},
    {u"setTimeouts", DISPID_XMLHTTP_SETTIMEOUTS, kCall, 17, kTimeouts, 4, nullptr, SetTimeouts},
    {u"waitForResponse", DISPID_XMLHTTP_WAITFORRESPONSE, kCall, 18, kWait, 2, nullptr, WaitForResponse},
    {u"setProxy", DISPID_XMLHTTP_SETPROXY, kCall, 19, kProxy, 3, nullptr, SetProxy},
    {u"setProxyCredentials", DISPID_XMLHTTP_SETPROXYCREDENTIALS, kCall, 20, kTwoTexts, 2, nullptr,
     SetProxyCredentials},
};

// Dual means the members are reachable both through the vtable and through Invoke; non-extensible
// promises that no members beyond the table turn up at run time.
constexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;

// The function count is computed from kFuncs, so a new row there needs no second edit here.
constexpr InterfaceDesc kInterfaces[] = {
    {u"IServerXMLHTTPRequest2", &IID_IServerXMLHTTPRequest2, TKIND_DISPATCH, kDualFlags, nullptr, kFuncs,
     static_cast<WORD>(sizeof(kFuncs) / sizeof(kFuncs[0]))},
};

// Names the library as a whole; the lookup in LoadRequestTypeInfo goes by the interface's IID
// instead.
QP_DEFINE_IID(kLibId, 0x6B1E2A53, 0x3C5D, 0x4E7F, 0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70);

constexpr TypeLibDesc kRequestTypeLib = {u"QuillpostXmlHttp", &kLibId, 1, 0, 0, nullptr, kInterfaces, 1, nullptr, 0};

}  // namespace

// Builds the library from the tables on each call, so a caller that needs the type info often
// should keep it. On success the caller owns one reference.
HRESULT LoadRequestTypeInfo(ITypeInfo** info) {
  ITypeLib* lib = nullptr;
  HRESULT hr = qp::com::CreateTypeLibFromDesc(kRequestTypeLib, &lib);
  if (FAILED(hr)) return hr;
  hr = lib->GetTypeInfoOfGuid(IID_IServerXMLHTTPRequest2, info);
  // Dropped whether or not the lookup succeeded. The returned type info must therefore live on its
  // own references.
  lib->Release();
  return hr;
}

}  // namespace qp::http
