#include "platform/crypt/pfx_password.h"

#include <openssl/crypto.h>

#include "platform/core/utf8.h"

namespace qp::crypt {

// Encoded straight into the reserved buffer, so that no converter keeps a
// copy of the text.
PfxPassword::PfxPassword(const char16_t* password) : null_(password == nullptr) {
  if (!password) return;
  size_t n = 0;
  while (password[n]) ++n;
  utf8_.reserve(n * 3 + 1);  // never reallocates, so no stray copy is left behind
  core::AppendUtf8(std::u16string_view(password, n), &utf8_);
}

PfxPassword::~PfxPassword() {
  if (utf8_.capacity()) OPENSSL_cleanse(utf8_.data(), utf8_.capacity());
}

}  // namespace qp::crypt
