// OpenSSL's verdicts as the platform's security status values.
#pragma once

#include "platform/core/win_types.h"

namespace qp::tls {

// A certificate verification result (X509_V_ERR_*) as SEC_E_UNTRUSTED_ROOT,
// SEC_E_WRONG_PRINCIPAL, SEC_E_CERT_EXPIRED, SEC_E_CERT_WRONG_USAGE or
// SEC_E_CERT_UNKNOWN; X509_V_OK gives SEC_E_OK.
DWORD CertificateVerdict(long verifyResult);

}  // namespace qp::tls
