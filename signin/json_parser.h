// SimpleJsonParser: JSON values by key path, arrays split into element
// texts, base64url, RS256 signatures and JWT client assertions, for script
// hosts. It keeps no state and reports only through its results.
#pragma once

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"

// Every method returns E_POINTER for a null result pointer and S_OK otherwise, so a caller learns
// of a failure only by looking at the result.
class CSimpleJsonParser : public qp::frame::ComObjectRoot,
                          public qp::frame::IDispatchImpl<ISimpleJsonParser, &IID_ISimpleJsonParser> {
 public:
  void* GetInterface(REFIID riid) { return DualInterface(riid); }

  // Gives the value as it stands in the source, with a string's quotes still on; GetStringValue is
  // the one for string contents.
  HRESULT STDMETHODCALLTYPE GetJsonValue(BSTR Source, BSTR Key, BSTR* pVal) override;
  // The caller owns the returned array and has to release it.
  HRESULT STDMETHODCALLTYPE ParseArray(BSTR Source, ISimpleJsonArray** pVal) override;
  HRESULT STDMETHODCALLTYPE Trim(BSTR Source, BSTR Trimer, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE GetStringValue(BSTR Source, BSTR Key, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE GetIntValue(BSTR Source, BSTR Key, LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE GetBoolValue(BSTR Source, BSTR Key, LONG* pVal) override;
  // A null Input gives a null result in both directions.
  HRESULT STDMETHODCALLTYPE JwtBase64UrlEncode(BSTR Input, BSTR* pVal) override;
  // The bytes are read as UTF-8 text, so this suits JWT headers and payloads, not binary
  // signatures.
  HRESULT STDMETHODCALLTYPE JwtBase64UrlDecode(BSTR Input, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE SignRs256(ICertificate* PfxCertificate, BSTR Payload, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE SignRs256WithPrivateKey(BSTR RsaPrivateKey, BSTR Payload, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE GetCurrentIAT(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE CreateAzureClientAssertion(ICertificate* Certificate, BSTR ClientID,
                                                       BSTR Telnent, BSTR* pVal) override;
  // Takes the key and thumbprint as texts, for hosts without a certificate object.
  HRESULT STDMETHODCALLTYPE CreateAzureClientAssertionEx(BSTR RsaPrivateKey, BSTR SHA256Thumbprint,
                                                         BSTR ClientID, BSTR Telnent, BSTR* pVal) override;
};
