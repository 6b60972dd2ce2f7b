/*
 * Sorts OpenSSL's many verification results into a few status classes with a stateless switch: no
 * trusted chain, wrong name, outside the validity period, wrong usage, or anything else.
 */
#include "platform/tls/tls_verdict.h"

#include <openssl/x509_vfy.h>

#include "platform/tls/tls_status.h"

namespace qp::tls {

DWORD CertificateVerdict(long verifyResult) {
  switch (verifyResult) {
    case X509_V_OK:
      return SEC_E_OK;
    // A missing issuer and a self-signed certificate share one status: either way the chain
    // reaches no trusted root.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
      return SEC_E_UNTRUSTED_ROOT;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return SEC_E_WRONG_PRINCIPAL;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return SEC_E_CERT_EXPIRED;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_INVALID_CA:
      return SEC_E_CERT_WRONG_USAGE;
    // Results not listed above, such as X509_V_ERR_CERT_REVOKED, still end as an error.
    default:
      return SEC_E_CERT_UNKNOWN;
  }
}

}  // namespace qp::tls
