/*
 * Produces the pieces of a JWT client assertion: the encoded header and payload, and an RS256
 * signature over a given text. Both signing functions load their key into an RsaSigner set up for
 * SHA-256 and then share SignedBy. A finished token is the signing input, a dot and the signature
 * of exactly that input.
 */
#include "signin/client_assertion.h"

#include <vector>

#include "base/base64.h"
#include "base/identifiers.h"
#include "base/jwt_payload.h"
#include "base/rsa_signer.h"
#include "platform/crypt/cert_context.h"
#include "platform/crypt/hash.h"

namespace qp::signin {

namespace {

std::string SignedBy(RsaSigner& signer, const char* text) {
  DWORD length = 0;
  std::string out;
  if (signer.HashData(reinterpret_cast<const BYTE*>(text), 0) && signer.SignHash()) {
    // This call only asks for the size. Its result can be ignored because length stays 0 on
    // failure and is tested below.
    signer.GetSignature(nullptr, &length);
    std::vector<BYTE> signature(length);
    if (length > 0 && signer.GetSignature(signature.data(), &length)) {
      out = Base64UrlEncode(signature.data(), static_cast<int>(length));
    }
  }
  signer.Reset();
  return out;
}

}  // namespace

std::string SignRs256ByCertContext(qp::crypt::CertContext* certificate, const char* text) {
  if (!certificate || !text) return {};
  RsaSigner signer;
  signer.SetCertificate(certificate);
  if (!signer.UseCertificateKey(qp::crypt::CALG_SHA_256)) return {};
  return SignedBy(signer, text);
}

std::string SignRs256ByPemKey(const char* keyText, const char* text) {
  if (!keyText || !text) return {};
  RsaSigner signer;
  if (!signer.ImportPemPrivateKey(keyText, qp::crypt::CALG_SHA_256)) return {};
  return SignedBy(signer, text);
}

std::string AssertionSigningInput(const std::string& thumbprint, const std::string& clientId,
                                  const std::string& tenant, int64_t now) {
  // By the JOSE standard x5t#S256 is the base64url SHA-256 thumbprint of the certificate; it is
  // inserted as passed, so the caller must supply that form.
  const std::string header = "{\"alg\":\"RS256\",\"typ\":\"JWT\", \"x5t#S256\":\"" + thumbprint + "\"}";
  const std::string audience = std::string(kSignInBase) + tenant + "/oauth2/v2.0/token";
  // The assertion lives one hour: now = 1000 gives nbf and iat 1000 and exp 4600. The client is
  // both issuer and subject, and a new GUID as jti sets two assertions of the same second apart.
  // The texts go in unescaped, so they must hold no quotes or backslashes.
  const std::string payload = "{\"aud\":\"" + audience + "\",\"exp\":" + Int64ToString(now + 3600) +
                              ",\"iss\":\"" + clientId + "\",\"jti\":\"" + NewGuidText() +
                              "\",\"nbf\":" + Int64ToString(now) + ",\"sub\":\"" + clientId +
                              "\",\"iat\":" + Int64ToString(now) + "}";
  return Base64UrlEncodeText(header.c_str()) + "." + Base64UrlEncodeText(payload.c_str());
}

qp::crypt::CertContext* CertificateOfHandle(uint64_t handle) {
  return handle == 0 ? nullptr : qp::crypt::CertFromId(handle);
}

}  // namespace qp::signin
