// Certificate: one X.509 certificate of the platform's certificate stores,
// with the store it came from: found in a system store, imported with its
// private key from a PFX, added to a store, and read (subject, serial,
// thumbprints). Numbers handed to hosts for a certificate or a store are
// opaque ids of the platform's tables, never addresses.
#pragma once

#include "QuillpostObj.h"
#include "base/error_record.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"
#include "platform/crypt/cert_context.h"
#include "platform/crypt/cert_store.h"

class CCertificate : public qp::frame::ComObjectRoot,
                     public qp::frame::IDispatchImpl<ICertificate, &IID_ICertificate>,
                     public qp::frame::SupportErrorInfoImpl<&IID_ICertificate> {
 public:
  void* GetInterface(REFIID riid);
  void FinalRelease() { Unload(); }

  HRESULT STDMETHODCALLTYPE AddToStore(LONG StoreLocation, BSTR StoreName) override;
  HRESULT STDMETHODCALLTYPE FindCertId(ULONGLONG CertId) override;
  HRESULT STDMETHODCALLTYPE FindCertIdInStore(ULONGLONG CertId, ULONG StoreLocation,
                                              BSTR StoreName) override;
  HRESULT STDMETHODCALLTYPE FindSubject(BSTR FindKey, LONG StoreLocation, BSTR StoreName) override;
  HRESULT STDMETHODCALLTYPE Load(VARIANT PFXContent, BSTR Password, LONG KeyLocation) override;
  HRESULT STDMETHODCALLTYPE LoadFromFile(BSTR PFXFile, BSTR Password, LONG KeyLocation) override;
  HRESULT STDMETHODCALLTYPE Unload() override;
  HRESULT STDMETHODCALLTYPE get_HasCertificate(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Store(ULONGLONG* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Handle(ULONGLONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Handle(ULONGLONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_SerialNumber(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SerialNumber(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_Subject(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_Subject(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_Base64Thumbprint(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Thumbprint(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Base64SHA256Thumbprint(BSTR* pVal) override;

 private:
  // Records the code (with the argument label) and raises it.
  HRESULT Fail(DWORD code, const char* label = nullptr);
  // Holds the certificate of the open store with the issuer and serial of ctx.
  HRESULT FindInStore(qp::crypt::CertContext* ctx);
  HRESULT ImportPfx(const BYTE* bytes, DWORD count, BSTR password, LONG keyLocation);
  bool Thumbprint(DWORD algId, std::vector<BYTE>* out) const;

  qp::crypt::CertRef m_Certificate;
  qp::crypt::StoreRef m_Store;
  LONG m_KeyLocation = 4096;
  bool m_KeyImported = false;
  ErrorRecord m_Error;
};
