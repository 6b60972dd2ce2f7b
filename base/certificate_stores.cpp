// Certificate: system stores (add, find by subject, find by issuer and serial).
#include "base/certificate.h"

#include "base/string_convert.h"
#include "platform/registry/registry.h"
#include "platform/sys/lasterror.h"

using namespace qp::crypt;

namespace {

// With the open-existing flag a misspelled store name fails; without it the platform would create
// a new, empty store.
constexpr DWORD kOpenExisting = CERT_STORE_OPEN_EXISTING_FLAG;
constexpr DWORD kOpenExistingReadOnly = CERT_STORE_OPEN_EXISTING_FLAG | CERT_STORE_READONLY_FLAG;

// Location and mode are separate bits of one flags value, hence the OR. The name must not be null,
// because a string cannot be built from a null pointer; the callers check it first.
CertStore* OpenStore(DWORD location, BSTR name, DWORD mode) {
  return CertOpenSystemStore(location | mode, std::u16string(name));
}

}  // namespace

HRESULT CCertificate::AddToStore(LONG StoreLocation, BSTR StoreName) {
  if (!StoreName) return Fail(ERROR_INVALID_PARAMETER, "[StoreName]");
  if (!m_Certificate) return RaiseLiteralError(CLSID_Certificate, "Invalid certificate!");
  // A local reference, so adding to another store leaves m_Store, the one that later searches use,
  // as it was.
  StoreRef store(OpenStore(static_cast<DWORD>(StoreLocation), StoreName, kOpenExisting));
  if (!store) return Fail(qp::sys::GetLastError());
  // A matching certificate already in the store is replaced, so adding twice does not fail as a
  // duplicate.
  if (!CertAddToStore(store.Get(), m_Certificate.Get(), CERT_STORE_ADD_REPLACE_EXISTING))
    return Fail(qp::sys::GetLastError());
  return S_OK;
}

// Issuer and serial number together identify a certificate, so ctx serves only as the search key.
// The object then holds the context found in m_Store; on a miss the earlier m_Certificate stays.
HRESULT CCertificate::FindInStore(CertContext* ctx) {
  CertRef found(CertFindByIssuerSerial(m_Store.Get(), CertIssuerDer(ctx), CertSerialLittleEndian(ctx)));
  if (!found) return Fail(qp::sys::GetLastError());
  m_Certificate = std::move(found);
  return S_OK;
}

HRESULT CCertificate::FindCertId(ULONGLONG CertId) {
  if (!m_Store) return Fail(CRYPT_E_NOT_FOUND);
  CertRef ctx(CertFromId(CertId));
  if (!ctx) return Fail(ERROR_INVALID_PARAMETER, "[CertId]");
  return FindInStore(ctx.Get());
}

// The id is resolved before Unload, which may drop the very context it names.
HRESULT CCertificate::FindCertIdInStore(ULONGLONG CertId, ULONG StoreLocation, BSTR StoreName) {
  if (!StoreName) return Fail(ERROR_INVALID_PARAMETER, "[StoreName]");
  CertRef ctx(CertFromId(CertId));
  if (!ctx) return Fail(ERROR_INVALID_PARAMETER, "[CertId]");
  // Bad arguments have returned by now with the object unchanged. From here on a failed open or
  // search does not bring the earlier state back.
  Unload();
  m_Store.Reset(OpenStore(StoreLocation, StoreName, kOpenExisting));
  if (!m_Store) return Fail(qp::sys::GetLastError());
  return FindInStore(ctx.Get());
}

HRESULT CCertificate::FindSubject(BSTR FindKey, LONG StoreLocation, BSTR StoreName) {
  if (!FindKey) return Fail(ERROR_INVALID_PARAMETER, "[FindKey]");
  if (!StoreName) return Fail(ERROR_INVALID_PARAMETER, "[StoreName]");
  Unload();
  m_Store.Reset(OpenStore(static_cast<DWORD>(StoreLocation), StoreName, kOpenExisting));
  // Stores that the user may read but not write refuse the first open, so only that error leads to
  // a read-only try. If the second open fails too, its error is the one reported.
  if (!m_Store && qp::sys::GetLastError() == ERROR_ACCESS_DENIED)
    m_Store.Reset(OpenStore(static_cast<DWORD>(StoreLocation), StoreName, kOpenExistingReadOnly));
  if (!m_Store) return Fail(qp::sys::GetLastError());
  m_Certificate.Reset(CertFindBySubject(m_Store.Get(), std::u16string(FindKey)));
  if (!m_Certificate) {
    // The error code is read before Unload, since releasing handles could overwrite the thread's
    // last-error value.
    DWORD code = qp::sys::GetLastError();
    Unload();
    return Fail(code);
  }
  return S_OK;
}
