// Certificate stores: memory stores, and the named system stores of a
// location kept as folders under the platform home,
// certs/<CurrentUser|LocalMachine>/<name>/, holding per certificate
// <sha1>.cer (DER), optionally <sha1>.keyprov (the key-provider property)
// and <sha1>.key (a PKCS #8 key an administrator placed, owner-only).
// Failures return null/false with the thread's last-error value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypt/cert_context.h"

namespace qp::crypt {

constexpr DWORD CERT_SYSTEM_STORE_CURRENT_USER = 0x10000;
constexpr DWORD CERT_SYSTEM_STORE_LOCAL_MACHINE = 0x20000;
constexpr DWORD CERT_SYSTEM_STORE_LOCATION_MASK = 0xFF0000;
constexpr DWORD CERT_STORE_OPEN_EXISTING_FLAG = 0x4000;
constexpr DWORD CERT_STORE_READONLY_FLAG = 0x8000;

constexpr DWORD CERT_STORE_ADD_NEW = 1;
constexpr DWORD CERT_STORE_ADD_USE_EXISTING = 2;
constexpr DWORD CERT_STORE_ADD_REPLACE_EXISTING = 3;
constexpr DWORD CERT_STORE_ADD_ALWAYS = 4;
constexpr DWORD CRYPT_E_EXISTS = 0x80092005;

struct CertStore;  // opaque, owned by whoever opened it

// A system store by location (in flags) and name (compared without regard
// to ASCII case). With CERT_STORE_OPEN_EXISTING_FLAG a missing store fails
// with 2, else it is created. Without CERT_STORE_READONLY_FLAG an unwritable
// store fails with 5. A name that cannot be a folder name (empty, ".",
// "..", a slash, a backslash or a NUL) or an unknown location: 87.
CertStore* CertOpenSystemStore(DWORD flags, const std::u16string& name);
CertStore* CertOpenMemoryStore();
void CertCloseStore(CertStore* store);
// An opaque number naming the open store (never an address, never 0).
uint64_t CertStoreId(const CertStore* store);

// Adds a copy of the certificate (its DER and key-provider property; a key
// linked in memory stays linked when the store is a memory store). A system
// store also writes it to its folder; a read-only store refuses (5). An
// existing copy (the same DER) is handled by the disposition:
// CERT_STORE_ADD_NEW fails with 0x80092005, USE_EXISTING keeps it,
// REPLACE_EXISTING replaces it, ALWAYS adds another.
bool CertAddToStore(CertStore* store, CertContext* ctx, DWORD disposition);
// Adds the context itself (a new reference), not a copy: what an import
// uses so that the key it links stays with the certificate.
bool CertAddContextToStore(CertStore* store, CertContext* ctx);

// Certificates in enumeration order; each result is a new reference.
size_t CertStoreCount(const CertStore* store);
CertContext* CertStoreAt(const CertStore* store, size_t index);
// The first certificate whose subject's values contain key, case-insensitive.
// None: null, CRYPT_E_NOT_FOUND.
CertContext* CertFindBySubject(const CertStore* store, const std::u16string& key);
// The certificate with this issuer (DER) and serial (least significant first).
CertContext* CertFindByIssuerSerial(const CertStore* store, const std::vector<BYTE>& issuerDer,
                                    const std::vector<BYTE>& serialLittleEndian);

// Owns one open store.
class StoreRef {
 public:
  StoreRef() = default;
  explicit StoreRef(CertStore* s) : store_(s) {}
  ~StoreRef() { CertCloseStore(store_); }
  StoreRef(StoreRef&& o) noexcept : store_(o.Release()) {}
  StoreRef& operator=(StoreRef&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  StoreRef(const StoreRef&) = delete;
  StoreRef& operator=(const StoreRef&) = delete;
  CertStore* Get() const { return store_; }
  CertStore* Release() {
    CertStore* s = store_;
    store_ = nullptr;
    return s;
  }
  void Reset(CertStore* s = nullptr) {
    CertCloseStore(store_);
    store_ = s;
  }
  explicit operator bool() const { return store_ != nullptr; }

 private:
  CertStore* store_ = nullptr;
};

}  // namespace qp::crypt
