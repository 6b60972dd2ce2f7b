/*
 * Hands out a certificate's private key only after comparing it with the certificate's public key,
 * so a link to the wrong key yields an empty one.
 */
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/crypt/cert_native.h"
#include "platform/crypt/rsa_key_native.h"
#include "platform/sys/lasterror.h"

namespace qp::crypt {

RsaKey CertAcquireMatchingKey(CertContext* ctx, DWORD* keySpec, bool* exportable) {
  RsaKey key = AdoptEvpKey(CertAcquirePrivateKey(ctx, keySpec, exportable));
  if (!key) return key;
  X509* x509 = CertX509(ctx);
  EVP_PKEY* pub = x509 ? X509_get0_pubkey(x509) : nullptr;
  // EVP_PKEY_eq can return negative values, for instance for different key types, so anything but
  // 1 is a mismatch.
  if (!pub || EVP_PKEY_eq(pub, EvpKey(key)) != 1) {
    qp::sys::SetLastError(NTE_BAD_PUBLIC_KEY);
    return RsaKey();
  }
  return key;
}

}  // namespace qp::crypt
