/*
 * Keeps a parsed certificate together with its original bytes, a reference count and a link to its
 * private key. Creation parses the DER and registers the context in the handle table, which gives
 * it the id used for lookups; the last release removes it from there and deletes it. The
 * certificate part is not changed after creation and is read without a lock, while the key link
 * can change at any time and is guarded by keyLock. That link can be a key in memory, a key file
 * or a named container, tried in that order when the key is acquired.
 */
#include "platform/crypt/cert_context.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/core/win_errors.h"
#include "platform/crypt/cert_handle_table.h"
#include "platform/crypt/cert_key_file.h"
#include "platform/crypt/cert_native.h"
#include "platform/crypt/crypt_context.h"
#include "platform/crypt/hash_native.h"
#include "platform/crypt/key_container.h"
#include "platform/crypt/rsa_key_native.h"
#include "platform/crypt/x500_name.h"
#include "platform/crypt/x500_name_native.h"
#include "platform/sys/lasterror.h"

namespace qp::crypt {

// Starts with one reference, owned by whoever created it. Duplicates are the same object, so a key
// link set through one is seen through all.
struct CertContext {
  std::atomic<long> refs{1};
  uint64_t id = 0;
  // The exact input bytes; thumbprints and comparisons use these and not a re-encoding of x509.
  std::vector<BYTE> der;
  X509* x509 = nullptr;

  // The private-key link, shared by the duplicates (which may live on
  // other threads), hence its own lock.
  mutable std::mutex keyLock;
  // An owned reference, or null when the key is not held in memory.
  EVP_PKEY* key = nullptr;
  bool exportable = false;
  std::string keyFile;
  bool hasProvInfo = false;
  KeyProvInfo provInfo;

  // Both OpenSSL free functions accept null, so a context without a key needs no test.
  ~CertContext() {
    EVP_PKEY_free(key);
    X509_free(x509);
  }
};

CertContext* CertCreateFromDer(const BYTE* der, size_t size) {
  // The upper limit keeps the size within a 32-bit long for the cast below.
  if (!der || size == 0 || size > 0x7fffffff) {
    qp::sys::SetLastError(CRYPT_E_ASN1_BADTAG);
    return nullptr;
  }
  OsslErrorScope scope;
  X509* x = X509_new_ex(LibraryContext(), nullptr);
  const unsigned char* p = der;
  // d2i_X509 moves p past what it read, so the last test rejects bytes trailing after the
  // certificate.
  if (!x || !d2i_X509(&x, &p, static_cast<long>(size)) || p != der + size) {
    X509_free(x);
    qp::sys::SetLastError(CRYPT_E_ASN1_BADTAG);
    return nullptr;
  }
  auto* ctx = new CertContext;
  ctx->der.assign(der, der + size);
  ctx->x509 = x;
  // Registered last, when der and x509 are in place, so a lookup cannot meet a half-built context.
  ctx->id = HandleTable().Add(ctx);
  return ctx;
}

CertContext* CertDuplicate(CertContext* ctx) {
  // Relaxed order is enough because the caller already holds a reference, so the count cannot
  // reach zero meanwhile.
  if (ctx) ctx->refs.fetch_add(1, std::memory_order_relaxed);
  return ctx;
}

void CertFree(CertContext* ctx) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes other threads' earlier work on the context visible before it is
  // deleted.
  if (!ctx || ctx->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Must come before the delete, or the table would keep a dangling pointer.
  HandleTable().Remove(ctx->id);
  delete ctx;
}

uint64_t CertId(const CertContext* ctx) { return ctx ? ctx->id : 0; }

// A reference is taken only while the count is above zero, so an id whose
// context is being freed on another thread is already unknown.
bool CertTryAddRef(CertContext* ctx) {
  long n = ctx->refs.load(std::memory_order_relaxed);
  // A failed exchange, even a spurious one, reloads n, so the zero test is repeated with the
  // current count.
  while (n > 0)
    if (ctx->refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
  return false;
}

CertContext* CertFromId(uint64_t id) {
  CertContext* ctx = HandleTable().Find(id);
  if (!ctx) qp::sys::SetLastError(ERROR_INVALID_PARAMETER);
  return ctx;
}

// This and CertX509 lend what the context owns: the result is valid while the caller holds a
// reference, and must not be freed.
const std::vector<BYTE>& CertDer(const CertContext* ctx) { return ctx->der; }
X509* CertX509(const CertContext* ctx) { return ctx->x509; }

std::u16string CertSubjectText(const CertContext* ctx) {
  return X500NameText(X509_get_subject_name(ctx->x509));
}
std::u16string CertIssuerText(const CertContext* ctx) {
  return X500NameText(X509_get_issuer_name(ctx->x509));
}

// Copies the name's encoding, because get0 returns a pointer into the X509. Empty on failure.
std::vector<BYTE> CertIssuerDer(const CertContext* ctx) {
  const unsigned char* der = nullptr;
  size_t len = 0;
  if (!X509_NAME_get0_der(X509_get_issuer_name(ctx->x509), &der, &len)) return {};
  return std::vector<BYTE>(der, der + len);
}

std::vector<BYTE> CertSerialLittleEndian(const CertContext* ctx) {
  // The platform keeps the INTEGER's content bytes (two's complement, a
  // leading zero byte of a positive serial included); OpenSSL keeps the
  // magnitude, so take them from the encoding.
  unsigned char* enc = nullptr;
  // With enc null, OpenSSL allocates the buffer, which is freed below. A failure gives n below 1
  // and so an empty result.
  int n = i2d_ASN1_INTEGER(X509_get0_serialNumber(ctx->x509), &enc);
  std::vector<BYTE> out;
  if (n > 2) {
    // Skips the tag and length bytes; in the long form the low seven bits count the further length
    // bytes. For example 02 02 00 8F has the content 00 8F, returned reversed as 8F 00.
    int header = 2;
    if (enc[1] & 0x80) header += enc[1] & 0x7f;
    if (header < n) out.assign(enc + header, enc + n);
  }
  OPENSSL_free(enc);
  std::reverse(out.begin(), out.end());
  return out;
}

bool CertThumbprint(const CertContext* ctx, DWORD algId, std::vector<BYTE>* out) {
  if (algId != CALG_SHA1 && algId != CALG_SHA_256) {
    qp::sys::SetLastError(NTE_BAD_ALGID);
    return false;
  }
  OsslErrorScope scope;
  EVP_MD* md = FetchDigest(algId);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  bool ok = md && EVP_Digest(ctx->der.data(), ctx->der.size(), digest, &len, md, nullptr);
  EVP_MD_free(md);
  if (!ok) {
    // When no digest was fetched, the last error is left as FetchDigest left it.
    if (md) qp::sys::SetLastError(NTE_BAD_ALGID);
    return false;
  }
  out->assign(digest, digest + len);
  return true;
}

// Null equals nothing, not even another null.
bool CertSameCertificate(const CertContext* a, const CertContext* b) {
  return a && b && a->der == b->der;
}

void CertSetPrivateKey(CertContext* ctx, EVP_PKEY* key, bool exportable) {
  // The new reference comes before the old one is released, so setting the same key again cannot
  // destroy it. A null key clears the one in memory, and acquiring then falls back to the file or
  // container.
  if (key) EVP_PKEY_up_ref(key);
  std::lock_guard<std::mutex> lock(ctx->keyLock);
  EVP_PKEY_free(ctx->key);
  ctx->key = key;
  ctx->exportable = exportable;
}

namespace {

// The key of the container the property names, as a new reference.
EVP_PKEY* ContainerKey(const KeyProvInfo& info, DWORD* keySpec, bool* exportable) {
  std::string container = U16ToUtf8(info.containerName);
  std::string provider = U16ToUtf8(info.providerName);
  std::unique_ptr<Provider> prov = Provider::Acquire(
      container.c_str(), provider.c_str(), info.provType, info.flags & CRYPT_MACHINE_KEYSET);
  if (!prov) return nullptr;
  EVP_PKEY* key = EvpKey(prov->Key(info.keySpec));
  if (!key) return nullptr;
  // prov is destroyed on return, so the caller's key needs a reference of its own.
  EVP_PKEY_up_ref(key);
  if (keySpec) *keySpec = info.keySpec;
  if (exportable) *exportable = prov->Exportable(info.keySpec);
  return key;
}

}  // namespace

// Returns a new reference that the caller must free, or null. Both out pointers are optional and
// are written on success only. A key read from a file or container is not stored in the context,
// so each call fetches it again.
EVP_PKEY* CertAcquirePrivateKey(CertContext* ctx, DWORD* keySpec, bool* exportable) {
  std::unique_lock<std::mutex> lock(ctx->keyLock);
  // A stored key spec applies to keys from memory and from a file too; without one they count as
  // exchange keys.
  DWORD keyType = ctx->hasProvInfo ? ctx->provInfo.keySpec : AT_KEYEXCHANGE;
  if (ctx->key) {
    EVP_PKEY_up_ref(ctx->key);
    if (keySpec) *keySpec = keyType;
    if (exportable) *exportable = ctx->exportable;
    return ctx->key;
  }
  if (!ctx->keyFile.empty()) {
    // The path is copied under the lock, which is then released so that reading the file does not
    // hold up other threads. If the read fails, the container is not tried.
    std::string path = ctx->keyFile;
    lock.unlock();
    EVP_PKEY* key = ReadPrivateKeyFile(path);
    if (key && keySpec) *keySpec = keyType;
    if (key && exportable) *exportable = true;
    return key;
  }
  if (ctx->hasProvInfo) {
    KeyProvInfo info = ctx->provInfo;
    lock.unlock();
    return ContainerKey(info, keySpec, exportable);
  }
  qp::sys::SetLastError(NTE_BAD_KEYSET);
  return nullptr;
}

// Works on a copy of the property, so keyLock is not held during the deletion. The machine or user
// store is chosen by the argument, not by the property's flags, and the context keeps the property
// afterwards.
bool CertDeleteKeyContainer(const CertContext* ctx, bool machineKeySet) {
  KeyProvInfo info;
  if (!CertGetKeyProvInfo(ctx, &info)) return false;
  std::string container = U16ToUtf8(info.containerName);
  std::string provider = U16ToUtf8(info.providerName);
  return Provider::DeleteKeySet(container.c_str(), provider.c_str(), info.provType,
                                machineKeySet ? CRYPT_MACHINE_KEYSET : 0);
}

bool CertGetKeyProvInfo(const CertContext* ctx, KeyProvInfo* out) {
  std::lock_guard<std::mutex> lock(ctx->keyLock);
  if (!ctx->hasProvInfo) {
    qp::sys::SetLastError(CRYPT_E_NOT_FOUND);
    return false;
  }
  *out = ctx->provInfo;
  return true;
}

void CertSetKeyProvInfo(CertContext* ctx, const KeyProvInfo& info) {
  std::lock_guard<std::mutex> lock(ctx->keyLock);
  ctx->provInfo = info;
  ctx->hasProvInfo = true;
}

// Just records the path; a file that cannot be read shows up when the key is acquired. An empty
// path removes the link.
void CertSetPrivateKeyFile(CertContext* ctx, const std::string& path) {
  std::lock_guard<std::mutex> lock(ctx->keyLock);
  ctx->keyFile = path;
}

}  // namespace qp::crypt
