#include "platform/crypt/pfx_password.h"

#include <openssl/crypto.h>

namespace qp::crypt {

// Encoded by hand so that no converter keeps a copy of the text.
PfxPassword::PfxPassword(const char16_t* password) : null_(password == nullptr) {
  if (!password) return;
  size_t n = 0;
  while (password[n]) ++n;
  utf8_.reserve(n * 3 + 1);  // never reallocates, so no stray copy is left behind
  for (size_t i = 0; i < n; ++i) {
    char32_t c = password[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && password[i + 1] >= 0xDC00 &&
        password[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (password[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      utf8_ += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8_ += static_cast<char>(0xC0 | (c >> 6));
      utf8_ += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8_ += static_cast<char>(0xE0 | (c >> 12));
      utf8_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8_ += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8_ += static_cast<char>(0xF0 | (c >> 18));
      utf8_ += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8_ += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

PfxPassword::~PfxPassword() {
  if (utf8_.capacity()) OPENSSL_cleanse(utf8_.data(), utf8_.capacity());
}

}  // namespace qp::crypt
