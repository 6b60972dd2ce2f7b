// Helpers of the cryptographic-message files.
#include "platform/crypt/cms_internal.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>

#include <algorithm>

namespace qp::crypt {

void AppendBio(BIO* bio, std::vector<BYTE>* out) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  if (n > 0 && data) out->insert(out->end(), data, data + n);
}

// A null serial gives an empty result.
std::vector<BYTE> SerialLittleEndian(const ASN1_INTEGER* serial) {
  unsigned char* enc = nullptr;
  const int n = serial ? i2d_ASN1_INTEGER(serial, &enc) : 0;
  std::vector<BYTE> out;
  if (n > 2) {
    // DER puts a tag and a length before the content: 02 02 12 34 has a two-byte header and comes
    // out as 34 12. From 128 content bytes on the length takes the long form, so 81 80 makes the
    // header three bytes.
    int header = 2;
    if (enc[1] & 0x80) header += enc[1] & 0x7f;
    if (header < n) out.assign(enc + header, enc + n);
  }
  OPENSSL_free(enc);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace qp::crypt
