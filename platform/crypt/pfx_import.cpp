/*
 * Decodes a PFX, checks its MAC when it has one, and walks its safes and nested bags into one
 * Contents list of keys and certificates. Each certificate is then matched to a key, the key is
 * imported into a fresh container, and the certificate gets a property naming that container. Only
 * after all links succeed is the memory store made and filled. Contents owns the collected keys
 * and contexts throughout, so an early return frees them, and the failing step leaves the last
 * error for the caller.
 */
#include "platform/crypt/pfx_import.h"

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/crypt/cert_native.h"
#include "platform/crypt/crypt_context.h"
#include "platform/crypt/key_container.h"
#include "platform/crypt/pfx_password.h"
#include "platform/crypt/rsa_key_native.h"
#include "platform/crypt/x500_name.h"
#include "platform/sys/lasterror.h"

namespace qp::crypt {
namespace {

struct KeyEntry {
  EVP_PKEY* key;
  std::string localKeyId;
};
struct CertEntry {
  CertContext* ctx;
  std::string localKeyId;
};

// What the walk collects; frees what it holds.
struct Contents {
  std::vector<KeyEntry> keys;
  std::vector<CertEntry> certs;
  ~Contents() {
    for (auto& k : keys) EVP_PKEY_free(k.key);
    for (auto& c : certs) CertFree(c.ctx);
  }
};

// An empty result stands for a missing id or one of another type; KeyFor does not match on empty
// ids.
std::string LocalKeyId(const PKCS12_SAFEBAG* bag) {
  const ASN1_TYPE* attr = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (!attr || attr->type != V_ASN1_OCTET_STRING) return {};
  const ASN1_OCTET_STRING* s = attr->value.octet_string;
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<size_t>(ASN1_STRING_length(s)));
}

bool AddKey(const PKCS8_PRIV_KEY_INFO* p8, const PKCS12_SAFEBAG* bag, Contents* out) {
  // The new key belongs to the list from here on, and Contents frees it; a null p8, as from a
  // failed decryption, ends in false.
  EVP_PKEY* key = p8 ? EVP_PKCS82PKEY_ex(p8, LibraryContext(), nullptr) : nullptr;
  if (!key) return false;
  out->keys.push_back({key, LocalKeyId(bag)});
  return true;
}

bool AddCert(const PKCS12_SAFEBAG* bag, Contents* out) {
  // Bags that hold another kind of certificate count as success, so they are passed over without
  // failing the import.
  if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return true;  // SDSI and others
  X509* x = PKCS12_SAFEBAG_get1_cert(bag);
  unsigned char* der = nullptr;
  // The context is built from a re-encoding to DER. A bag that yields no certificate gives length
  // -1 and a null der, which both later steps accept.
  int len = x ? i2d_X509(x, &der) : -1;
  X509_free(x);
  CertContext* ctx = len > 0 ? CertCreateFromDer(der, static_cast<size_t>(len)) : nullptr;
  OPENSSL_free(der);
  if (!ctx) return false;
  out->certs.push_back({ctx, LocalKeyId(bag)});
  return true;
}

// One bag; false with the last error set.
bool WalkBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const PfxPassword& pass, int depth,
              Contents* out);

bool WalkBag(const PKCS12_SAFEBAG* bag, const PfxPassword& pass, int depth, Contents* out) {
  switch (PKCS12_SAFEBAG_get_nid(bag)) {
    case NID_keyBag:
      if (AddKey(PKCS12_SAFEBAG_get0_p8inf(bag), bag, out)) return true;
      qp::sys::SetLastError(ERROR_INVALID_DATA);
      return false;
    case NID_pkcs8ShroudedKeyBag: {
      PKCS8_PRIV_KEY_INFO* p8 =
          PKCS12_decrypt_skey_ex(bag, pass.Data(), pass.Length(), LibraryContext(), nullptr);
      bool ok = AddKey(p8, bag, out);
      PKCS8_PRIV_KEY_INFO_free(p8);
      // No p8 means the password did not open the bag, hence 86; a p8 that opened but gave no key
      // is bad data, hence 13.
      if (!ok) qp::sys::SetLastError(p8 ? ERROR_INVALID_DATA : ERROR_INVALID_PASSWORD);
      return ok;
    }
    case NID_certBag:
      if (AddCert(bag, out)) return true;
      qp::sys::SetLastError(ERROR_INVALID_DATA);
      return false;
    case NID_safeContentsBag:
      // Bags can nest inside bags, so the depth bounds the recursion. WalkAuthSafes starts at 0; a
      // nested set found at depth 7 is still walked at depth 8, while one found at depth 8 fails.
      if (depth < 8) return WalkBags(PKCS12_SAFEBAG_get0_safes(bag), pass, depth + 1, out);
      qp::sys::SetLastError(ERROR_INVALID_DATA);
      return false;
    default:  // CRL and secret bags carry nothing a store keeps
      return true;
  }
}

// Bags are taken in file order, which becomes the order of the store. The first failure stops the
// walk, and what was collected stays in out for its owner to free.
bool WalkBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const PfxPassword& pass, int depth,
              Contents* out) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i)
    if (!WalkBag(sk_PKCS12_SAFEBAG_value(bags, i), pass, depth, out)) return false;
  return true;
}

// The SafeBags of one authenticated-safe entry, decrypted with our context.
STACK_OF(PKCS12_SAFEBAG) * UnpackSafe(PKCS7* p7, const PfxPassword& pass) {
  int nid = OBJ_obj2nid(p7->type);
  // This entry is not encrypted as a whole, so no password is needed here; key bags inside it may
  // still be shrouded.
  if (nid == NID_pkcs7_data) {
    STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(p7);
    if (!bags) qp::sys::SetLastError(ERROR_INVALID_DATA);
    return bags;
  }
  // The nested pointers are tested before use, and entries of other content types are refused here
  // too.
  if (nid != NID_pkcs7_encrypted || !p7->d.encrypted || !p7->d.encrypted->enc_data ||
      !p7->d.encrypted->enc_data->enc_data) {
    qp::sys::SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  PKCS7_ENC_CONTENT* enc = p7->d.encrypted->enc_data;
  // The argument 1 asks OpenSSL to wipe the decrypted buffer once it has been parsed.
  auto* bags = static_cast<STACK_OF(PKCS12_SAFEBAG)*>(PKCS12_item_decrypt_d2i_ex(
      enc->algorithm, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), pass.Data(), pass.Length(), enc->enc_data,
      1, LibraryContext(), nullptr));
  // A wrong password shows up as a failed decryption or parse, so either one is reported as a
  // password error.
  if (!bags) qp::sys::SetLastError(ERROR_INVALID_PASSWORD);
  return bags;
}

bool WalkAuthSafes(PKCS12* p12, const PfxPassword& pass, Contents* out) {
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
  if (!safes) {
    qp::sys::SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  bool ok = true;
  for (int i = 0; ok && i < sk_PKCS7_num(safes); ++i) {
    STACK_OF(PKCS12_SAFEBAG)* bags = UnpackSafe(sk_PKCS7_value(safes, i), pass);
    ok = bags && WalkBags(bags, pass, 0, out);
    // A null list from a failed UnpackSafe is accepted here, so both outcomes share this cleanup.
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  return ok;
}

// Sixteen random bytes become upper-case hex in groups of 8-4-4-4-12 digits: 32 digits and 4
// dashes, 36 characters, which fit in text with the terminator.
std::u16string NewContainerName() {
  unsigned char r[16] = {};
  RAND_bytes_ex(LibraryContext(), r, sizeof r, 0);
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12],
                r[13], r[14], r[15]);
  return Utf8ToU16(text);
}

// All keys are tried by id before any is tried by public key, so an id match wins wherever it
// stands in the list. The result is borrowed from in; null means the certificate has no key here.
EVP_PKEY* KeyFor(const CertEntry& cert, const Contents& in) {
  for (const KeyEntry& k : in.keys)
    if (!cert.localKeyId.empty() && k.localKeyId == cert.localKeyId) return k.key;
  EVP_PKEY* pub = X509_get0_pubkey(CertX509(cert.ctx));
  for (const KeyEntry& k : in.keys)
    if (pub && EVP_PKEY_eq(pub, k.key) == 1) return k.key;
  return nullptr;
}

// Puts the key into a new key container and names it in the certificate's
// key-provider property. False with the provider's error.
bool LinkKey(CertContext* ctx, EVP_PKEY* key, DWORD flags) {
  KeyProvInfo info;
  info.containerName = NewContainerName();
  info.providerName = Utf8ToU16(kEnhancedProviderName);
  info.provType = PROV_RSA_FULL;
  // Just the machine flag goes into the property and the container calls; CRYPT_EXPORTABLE
  // concerns the import below.
  info.flags = flags & CRYPT_MACHINE_KEYSET;
  info.keySpec = AT_KEYEXCHANGE;
  std::string container = U16ToUtf8(info.containerName);
  std::unique_ptr<Provider> prov = Provider::Acquire(container.c_str(), kEnhancedProviderName,
                                                     PROV_RSA_FULL, CRYPT_NEWKEYSET | info.flags);
  if (!prov) return false;
  // The import gets a reference of its own, because Contents still frees the one it holds.
  if (!prov->ImportKey(ShareEvpKey(key), AT_KEYEXCHANGE, (flags & CRYPT_EXPORTABLE) != 0)) {
    // The import's error is kept aside, since deleting the container may set another.
    DWORD err = qp::sys::GetLastError();
    Provider::DeleteKeySet(container.c_str(), kEnhancedProviderName, PROV_RSA_FULL, info.flags);
    qp::sys::SetLastError(err);
    return false;
  }
  CertSetKeyProvInfo(ctx, info);
  return true;
}

// On failure the containers made so far are deleted again.
bool LinkKeys(const Contents& in, DWORD flags) {
  // A certificate without a key is passed over, and two certificates with the same key get a
  // container each. If the link fails at index 2, the loop below undoes entries 0 and 1; LinkKey
  // has already removed its own container after a failed import.
  for (size_t i = 0; i < in.certs.size(); ++i) {
    EVP_PKEY* key = KeyFor(in.certs[i], in);
    if (!key || LinkKey(in.certs[i].ctx, key, flags)) continue;
    DWORD err = qp::sys::GetLastError();
    for (size_t j = 0; j < i; ++j) CertDeleteKeyContainer(in.certs[j].ctx, flags & CRYPT_MACHINE_KEYSET);
    qp::sys::SetLastError(err);
    return false;
  }
  return true;
}

PKCS12* DecodePfx(const BYTE* data, size_t size) {
  // The size must fit the signed length that d2i_PKCS12 takes, so anything above 0x7fffffff is
  // refused before the cast.
  if (!data || size == 0 || size > 0x7fffffff) return nullptr;
  // Made in our context first, so the MAC check derives its key there.
  PKCS12* p12 = PKCS12_init_ex(NID_pkcs7_data, LibraryContext(), nullptr);
  const unsigned char* p = data;
  if (!p12 || !d2i_PKCS12(&p12, &p, static_cast<long>(size))) {
    PKCS12_free(p12);
    return nullptr;
  }
  return p12;
}

}  // namespace

CertStore* PfxImport(const BYTE* data, size_t size, const char16_t* password, DWORD flags) {
  std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(DecodePfx(data, size), PKCS12_free);
  if (!p12) {
    qp::sys::SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  OsslErrorScope scope;
  PfxPassword pass(password);
  // The MAC is checked before any content is decrypted, so a wrong password is found before a key
  // container is made.
  if (PKCS12_mac_present(p12.get()) && !PKCS12_verify_mac(p12.get(), pass.Data(), pass.Length())) {
    qp::sys::SetLastError(ERROR_INVALID_PASSWORD);
    return nullptr;
  }
  Contents contents;
  if (!WalkAuthSafes(p12.get(), pass, &contents)) return nullptr;
  if (!LinkKeys(contents, flags)) return nullptr;
  CertStore* store = CertOpenMemoryStore();
  // The store takes its own reference to each context, so the linked property comes along and
  // Contents can drop its references on return.
  for (const CertEntry& c : contents.certs) CertAddContextToStore(store, c.ctx);
  qp::sys::SetLastError(0);
  return store;
}

}  // namespace qp::crypt
