/*
 * Creates a PKCE pair from random bytes and offers it through a COM object. The constructor runs
 * Reset, so a pair is there from the start, and the getters only copy from it. A further Reset
 * replaces verifier, challenge and method together, so a host must have stored the verifier of a
 * running sign-in before calling it.
 */
#include "signin/code_challenge.h"

#include <cstdlib>

#include "base/base64.h"
#include "base/rsa_signer.h"
#include "base/string_convert.h"
#include "platform/crypt/hash.h"
#include "platform/crypt/random.h"

namespace qp::signin {

// Rewrites ordinary Base64 character by character and stops at the first "=". 32 bytes encode to
// 44 characters with one "=", which leaves 43, the shortest verifier RFC 7636 allows.
std::string ToBase64Url(const BYTE* bytes, int count) {
  char* text = nullptr;
  if (Base64Encode(bytes, count, &text, false, 0, nullptr) < 1) return {};
  std::string out;
  for (const char* c = text; *c && *c != '='; ++c) out += *c == '+' ? '-' : *c == '/' ? '_' : *c;
  std::free(text);
  return out;
}

// Hashes the verifier's text, not the random bytes behind it, because the text is what the server
// receives and hashes for its comparison. On failure the challenge is left untouched.
bool HashChallenge(const std::string& verifier, DWORD algId, std::string* challenge) {
  RsaSigner signer;
  BYTE digest[64] = {};
  const bool ok = signer.CreateHash(algId) &&
                  signer.HashData(reinterpret_cast<const BYTE*>(verifier.data()),
                                  static_cast<DWORD>(verifier.size())) &&
                  signer.GetHashValue(digest);
  // Takes 32 bytes, the whole of a SHA-256 digest, so algId must name a hash of that length for a
  // true S256 challenge.
  if (ok) *challenge = ToBase64Url(digest, 32);
  return ok;
}

PkcePair ComputeCodeChallenge(DWORD algId) {
  BYTE random[32] = {};
  PkcePair pair;
  // A guessable verifier would defeat the proof: without random bytes the
  // pair stays empty and the server refuses the sign-in.
  if (!qp::crypt::RandomBytes(random, sizeof random)) return pair;
  pair.verifier = ToBase64Url(random, sizeof random);
  if (HashChallenge(pair.verifier, algId, &pair.challenge)) {
    pair.method = "S256";
  } else {
    pair.method = "plain";
    pair.challenge = pair.verifier;
  }
  return pair;
}

}  // namespace qp::signin

namespace {

HRESULT GetText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = StringToBstr(text.c_str(), 65001);
  return S_OK;
}

}  // namespace

COAuthCodeChallenge::COAuthCodeChallenge() { Reset(); }

HRESULT COAuthCodeChallenge::Reset() {
  m_Pair = qp::signin::ComputeCodeChallenge(qp::crypt::CALG_SHA_256);
  return S_OK;
}

HRESULT COAuthCodeChallenge::get_Challenge(BSTR* pVal) { return GetText(m_Pair.challenge, pVal); }
HRESULT COAuthCodeChallenge::get_Verifier(BSTR* pVal) { return GetText(m_Pair.verifier, pVal); }
HRESULT COAuthCodeChallenge::get_ChallengeMethod(BSTR* pVal) { return GetText(m_Pair.method, pVal); }
