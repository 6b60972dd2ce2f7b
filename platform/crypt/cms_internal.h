// What the cryptographic-message files share.
#pragma once

#include <openssl/bio.h>

#include <memory>
#include <vector>

#include "platform/core/win_types.h"

typedef struct asn1_string_st ASN1_INTEGER;

namespace qp::crypt {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioRef = std::unique_ptr<BIO, BioFree>;

// Appends everything the memory BIO holds.
void AppendBio(BIO* bio, std::vector<BYTE>* out);
// The INTEGER's content bytes, least significant first (the platform's form).
std::vector<BYTE> SerialLittleEndian(const ASN1_INTEGER* serial);

}  // namespace qp::crypt
