/*
 * Keeps an OpenSSL key's reference count in step with its RsaKey handles: sharing takes one more
 * reference, and Reset gives one back.
 */
#include "platform/crypt/rsa_key.h"

#include <openssl/evp.h>

#include "platform/crypt/rsa_key_native.h"

namespace qp::crypt {

RsaKey& RsaKey::operator=(RsaKey&& o) noexcept {
  // Without this test, self-assignment would release the key and leave the handle empty.
  if (this != &o) {
    Reset();
    key_ = o.key_;
    o.key_ = nullptr;
  }
  return *this;
}

RsaKey RsaKey::Share() const { return ShareEvpKey(EvpKey(*this)); }

void RsaKey::Reset() {
  EVP_PKEY_free(EvpKey(*this));
  key_ = nullptr;
}

RsaKey ShareEvpKey(EVP_PKEY* key) {
  if (!key || EVP_PKEY_up_ref(key) != 1) return RsaKey();
  return AdoptEvpKey(key);
}

}  // namespace qp::crypt
