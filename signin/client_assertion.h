// RS256 signatures and the signed JWT client assertion with which a
// confidential client proves itself to the identity platform's token
// endpoint, made with a certificate's key or an RSA private key in PEM.
#pragma once

#include <cstdint>
#include <string>

namespace qp::crypt {
struct CertContext;
}

namespace qp::signin {

// Where the audience of an assertion begins; the tenant and the token path follow.
inline constexpr const char* kSignInBase = "https://login.microsoftonline.com/";

// Base64url RS256 signature of the text; empty when any step fails.
std::string SignRs256ByCertContext(qp::crypt::CertContext* certificate, const char* text);
std::string SignRs256ByPemKey(const char* keyText, const char* text);

// The unsigned "header.payload" of an assertion issued at now (Unix seconds).
std::string AssertionSigningInput(const std::string& thumbprint, const std::string& clientId,
                                  const std::string& tenant, int64_t now);

// The context of a live certificate a host named by its handle; null for
// 0 or a number the handle table does not know.
qp::crypt::CertContext* CertificateOfHandle(uint64_t handle);

}  // namespace qp::signin
