// OAuthCodeChallenge: one PKCE pair (RFC 7636) for an authorisation-code
// sign-in: the verifier the host keeps for the token request, and the
// challenge and method it puts into the authorisation URL.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "platform/com/types.h"

namespace qp::signin {

struct PkcePair {
  std::string verifier;
  std::string challenge;
  std::string method;
};

// Base64 without padding, "-" and "_" for "+" and "/".
std::string ToBase64Url(const BYTE* bytes, int count);
// The S256 challenge of the verifier when the hash algId names is available.
bool HashChallenge(const std::string& verifier, DWORD algId, std::string* challenge);
// A verifier of 32 random bytes; the challenge hashes it with the hash
// algId names, or is the verifier itself ("plain") when hashing fails.
PkcePair ComputeCodeChallenge(DWORD algId);

}  // namespace qp::signin

class COAuthCodeChallenge
    : public qp::frame::ComObjectRoot,
      public qp::frame::IDispatchImpl<IOAuthCodeChallenge, &IID_IOAuthCodeChallenge> {
 public:
  COAuthCodeChallenge();
  void* GetInterface(REFIID riid) { return DualInterface(riid); }

  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE get_Challenge(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_Verifier(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ChallengeMethod(BSTR* pVal) override;

 private:
  qp::signin::PkcePair m_Pair;
};
