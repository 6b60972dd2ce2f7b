// What the request object shares with every COM object of the module: the
// reference count, the live-object count, IDispatch over its type info and
// the error info of a failure.
#include <new>

#include "platform/com/typelib.h"
#include "platform/http/xml_http_request.h"

namespace qp::http {

// The counter is a local static, so it exists from the first call on, whichever source file asks
// first.
std::atomic<long>& LiveRequestObjects() {
  static std::atomic<long> count{0};
  return count;
}

ServerXmlHttp::ServerXmlHttp() { ++LiveRequestObjects(); }

// The count drops last: it keeps the module loaded, and the type info has to be released while
// that still holds.
ServerXmlHttp::~ServerXmlHttp() {
  if (typeInfo_) typeInfo_->Release();
  --LiveRequestObjects();
}

HRESULT ServerXmlHttp::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IUnknown and IDispatch share the request interface's pointer: COM identity needs one fixed
  // IUnknown pointer per object, and ISupportErrorInfo is a second base with an IUnknown part of
  // its own.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IServerXMLHTTPRequest2) {
    *ppv = static_cast<IServerXMLHTTPRequest2*>(this);
  } else if (riid == IID_ISupportErrorInfo) {
    *ppv = static_cast<ISupportErrorInfo*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG ServerXmlHttp::Release() {
  // Kept in a local because refs_ is gone once the object is deleted.
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Loaded on first use; the host's thread and a wait worker may both ask.
HRESULT ServerXmlHttp::LoadTypeInfo() {
  std::lock_guard<std::mutex> lock(typeInfoMutex_);
  return typeInfo_ ? S_OK : LoadRequestTypeInfo(&typeInfo_);
}

HRESULT ServerXmlHttp::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT ServerXmlHttp::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  HRESULT hr = LoadTypeInfo();
  if (SUCCEEDED(hr)) (*info = typeInfo_)->AddRef();
  return hr;
}

HRESULT ServerXmlHttp::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  HRESULT hr = LoadTypeInfo();
  return FAILED(hr) ? hr : typeInfo_->GetIDsOfNames(names, count, ids);
}

HRESULT ServerXmlHttp::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excepinfo, UINT* argErr) {
  HRESULT hr = LoadTypeInfo();
  if (FAILED(hr)) return hr;
  // The type info turns the DISPID into a call on this interface, so late-bound callers run the
  // same methods, with the same locking and checks, as early-bound ones.
  return typeInfo_->Invoke(static_cast<IServerXMLHTTPRequest2*>(this), dispid, flags, params, result, excepinfo,
                           argErr);
}

HRESULT ServerXmlHttp::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_IServerXMLHTTPRequest2 ? S_OK : S_FALSE;
}

// Stores the text as the calling thread's error info and returns the code, so a method can fail in
// one return statement. When the error info cannot be created, the caller still gets the code.
HRESULT RaiseFailure(const HttpFailure& failure) {
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    std::u16string description;
    for (unsigned char c : failure.text) description.push_back(c);  // the texts are ASCII
    create->SetGUID(IID_IServerXMLHTTPRequest2);
    create->SetSource(const_cast<LPOLESTR>(u"MSXML2.ServerXMLHTTP"));
    create->SetDescription(description.data());
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      // SetErrorInfo takes its own reference, so both pointers obtained here are released.
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  return failure.code;
}

IServerXMLHTTPRequest2* NewServerXmlHttp() {
  auto* object = new (std::nothrow) ServerXmlHttp();
  // Giving the object up through Release also takes it off the live count; the caller sees null,
  // as when out of memory.
  if (object && !object->Usable()) {
    object->Release();
    return nullptr;
  }
  return object;
}

}  // namespace qp::http
