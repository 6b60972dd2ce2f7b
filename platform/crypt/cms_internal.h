// What the cryptographic-message files share.
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>

#include <memory>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/crypt/cms_message.h"

typedef struct asn1_string_st ASN1_INTEGER;

namespace qp::crypt {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioRef = std::unique_ptr<BIO, BioFree>;

// The OpenSSL message behind a CmsMessage.
inline CMS_ContentInfo* Native(CmsContent* cms) { return reinterpret_cast<CMS_ContentInfo*>(cms); }
inline CmsContent* Opaque(CMS_ContentInfo* cms) { return reinterpret_cast<CmsContent*>(cms); }

// Appends everything the memory BIO holds.
void AppendBio(BIO* bio, std::vector<BYTE>* out);
// The INTEGER's content bytes, least significant first (the platform's form).
std::vector<BYTE> SerialLittleEndian(const ASN1_INTEGER* serial);

}  // namespace qp::crypt
