// The in-memory part of every store: the list, adds, enumeration, lookups.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>

#include "platform/core/win_errors.h"
#include "platform/crypt/cert_native.h"
#include "platform/crypt/store_internal.h"
#include "platform/crypt/x500_name.h"
#include "platform/crypt/x500_name_native.h"
#include "platform/sys/lasterror.h"

namespace qp::crypt {
namespace {

// Incremented before use, so the first store gets id 1 and 0 is left for the null store in
// CertStoreId.
std::atomic<uint64_t> g_nextStoreId{0};

// A new context for the same certificate with its key-provider property
// (a key held only in memory stays with the original).
CertContext* CopyContext(CertContext* ctx) {
  // Rebuilding from the DER gives the store a context apart from the caller's.
  const std::vector<BYTE>& der = CertDer(ctx);
  CertContext* copy = CertCreateFromDer(der.data(), der.size());
  if (!copy) return nullptr;
  KeyProvInfo info;
  if (CertGetKeyProvInfo(ctx, &info)) CertSetKeyProvInfo(copy, info);
  return copy;
}

// The index of the first match, or -1 when the store lacks the certificate.
long FindSame(const CertStore* store, CertContext* ctx) {
  for (size_t i = 0; i < store->certs.size(); ++i)
    if (CertSameCertificate(store->certs[i], ctx)) return static_cast<long>(i);
  return -1;
}

}  // namespace

CertStore::CertStore() : id(++g_nextStoreId) {}
// Gives back the store's one reference to each context.
CertStore::~CertStore() {
  for (CertContext* c : certs) CertFree(c);
}

CertStore* CertOpenMemoryStore() { return new CertStore; }
void CertCloseStore(CertStore* store) { delete store; }
uint64_t CertStoreId(const CertStore* store) { return store ? store->id : 0; }

// Adds a copy of the certificate, with the disposition deciding what happens when the same one is
// there already. The range test relies on ADD_NEW and ADD_ALWAYS being the lowest and highest
// values.
bool CertAddToStore(CertStore* store, CertContext* ctx, DWORD disposition) {
  if (!store || !ctx || disposition < CERT_STORE_ADD_NEW || disposition > CERT_STORE_ADD_ALWAYS) {
    qp::sys::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (store->readOnly) {
    qp::sys::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  long existing = FindSame(store, ctx);
  if (existing >= 0 && disposition == CERT_STORE_ADD_NEW) {
    qp::sys::SetLastError(CRYPT_E_EXISTS);
    return false;
  }
  // The existing entry stays as it is, and the property of the context passed in is not taken
  // over.
  if (existing >= 0 && disposition == CERT_STORE_ADD_USE_EXISTING) return true;
  // The folder is written before the list changes, so a failed write leaves the loaded store as it
  // was.
  if (!store->folder.empty() && !StoreWriteCertificate(store->folder, ctx)) return false;
  CertContext* copy = CopyContext(ctx);
  if (!copy) return false;
  // Replacing in place keeps the entry's index. ADD_ALWAYS appends even beside an equal
  // certificate, and a replace that finds nothing appends too.
  if (existing >= 0 && disposition == CERT_STORE_ADD_REPLACE_EXISTING) {
    CertFree(store->certs[static_cast<size_t>(existing)]);
    store->certs[static_cast<size_t>(existing)] = copy;
  } else {
    store->certs.push_back(copy);
  }
  return true;
}

// Unlike CertAddToStore, this goes through CertDuplicate instead of building a new context, looks
// for no equal entry and writes nothing to the folder. PfxImport uses it to keep every certificate
// in order.
bool CertAddContextToStore(CertStore* store, CertContext* ctx) {
  if (!store || !ctx) {
    qp::sys::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  store->certs.push_back(CertDuplicate(ctx));
  return true;
}

size_t CertStoreCount(const CertStore* store) { return store ? store->certs.size() : 0; }

// Callers can count up from 0 until null with CRYPT_E_NOT_FOUND marks the end. The result is a
// reference of the caller's own, to be given back with CertFree.
CertContext* CertStoreAt(const CertStore* store, size_t index) {
  if (!store || index >= store->certs.size()) {
    qp::sys::SetLastError(CRYPT_E_NOT_FOUND);
    return nullptr;
  }
  return CertDuplicate(store->certs[index]);
}

// The first match in list order wins, compared without regard to case, and a null store is treated
// as holding nothing.
CertContext* CertFindBySubject(const CertStore* store, const std::u16string& key) {
  if (store)
    for (CertContext* c : store->certs)
      if (X500ContainsNoCase(X500SimpleText(X509_get_subject_name(CertX509(c))), key))
        return CertDuplicate(c);
  qp::sys::SetLastError(CRYPT_E_NOT_FOUND);
  return nullptr;
}

CertContext* CertFindByIssuerSerial(const CertStore* store, const std::vector<BYTE>& issuerDer,
                                    const std::vector<BYTE>& serialLittleEndian) {
  // Both parts must match, since a serial number is unique only within its issuer. The serial is
  // compared low byte first: 0x0102 is passed as 02 01.
  if (store)
    for (CertContext* c : store->certs)
      if (CertIssuerDer(c) == issuerDer && CertSerialLittleEndian(c) == serialLittleEndian)
        return CertDuplicate(c);
  qp::sys::SetLastError(CRYPT_E_NOT_FOUND);
  return nullptr;
}

}  // namespace qp::crypt
