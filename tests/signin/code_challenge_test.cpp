// The PKCE pair: RFC 7636's example, the shape of fresh pairs, and the
// plain form when the hash is missing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/crypt/hash.h"
#include "signin/code_challenge.h"
#include "tests/signin/support/uidl_host.h"

namespace {

using qp::signin::ComputeCodeChallenge;
using qp::signin::HashChallenge;

// Checks the verifier and challenge pair at two levels: the functions directly, with known octets
// or a hash that does not exist, and the COM object that hands out random pairs. For the object,
// the expected challenge is computed by Python from the verifier it returned, so the two
// implementations must agree. Reset discards a pair, and the next read gives a new one.
class CodeChallengeTest : public qp::test::UidlHost {
 protected:
  // Takes the getter as a member pointer, so that one helper serves all three properties and
  // checks each call's result.
  static std::string Get(IOAuthCodeChallenge* pkce, HRESULT (STDMETHODCALLTYPE IOAuthCodeChallenge::*get)(BSTR*)) {
    BSTR text = nullptr;
    EXPECT_EQ((pkce->*get)(&text), S_OK);
    return TakeText(text);
  }
  // The padding is stripped because a code challenge is base64url without "=".
  static std::string Sha256Url(const std::string& text) {
    std::string out;
    EXPECT_EQ(qp::test::RunProgram({"/usr/bin/python3", "-c",
                                    "import sys,hashlib,base64\n"
                                    "d=hashlib.sha256(sys.stdin.buffer.read()).digest()\n"
                                    "print(base64.urlsafe_b64encode(d).decode().rstrip('='),end='')\n"},
                                   text, &out),
              0);
    return out;
  }
};

TEST(CodeChallengePair, Rfc7636ExampleVerifierGivesItsChallenge) {
  const BYTE octets[32] = {116, 24,  223, 180, 151, 153, 224, 37, 79, 250, 96,  125, 216, 173, 187, 186,
                           22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,   88,  83,  132, 141, 121};
  const std::string verifier = qp::signin::ToBase64Url(octets, 32);
  // 32 octets are 256 bits, which at 6 bits a character need 43 characters, the last one only
  // partly used.
  EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  std::string challenge;
  ASSERT_TRUE(HashChallenge(verifier, qp::crypt::CALG_SHA_256, &challenge));
  EXPECT_EQ(challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(CodeChallengePair, WithoutTheHashTheChallengeIsTheVerifier) {
  const auto pair = ComputeCodeChallenge(0x7FFF);  // no such hash
  EXPECT_EQ(pair.method, "plain");
  // In the plain method the server compares the two texts directly, so they have to be identical.
  EXPECT_EQ(pair.challenge, pair.verifier);
  EXPECT_EQ(pair.verifier.size(), 43u);
}

TEST_F(CodeChallengeTest, FreshPairsAreWellFormedAndDiffer) {
  auto first = Make<IOAuthCodeChallenge>(CLSID_OAuthCodeChallenge, IID_IOAuthCodeChallenge);
  auto second = Make<IOAuthCodeChallenge>(CLSID_OAuthCodeChallenge, IID_IOAuthCodeChallenge);
  ASSERT_TRUE(first && second);
  std::set<std::string> verifiers;
  // first stands here twice on purpose: its second turn comes after its Reset and must show a
  // different verifier.
  for (IOAuthCodeChallenge* pkce : {first.get(), second.get(), first.get()}) {
    const std::string verifier = Get(pkce, &IOAuthCodeChallenge::get_Verifier);
    const std::string challenge = Get(pkce, &IOAuthCodeChallenge::get_Challenge);
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(challenge.find_first_of("=+/"), std::string::npos);
    EXPECT_EQ(Get(pkce, &IOAuthCodeChallenge::get_ChallengeMethod), "S256");
    EXPECT_EQ(challenge, Sha256Url(verifier));
    verifiers.insert(verifier);
    pkce->Reset();
  }
  // first has now been reset twice, and this reads its third verifier.
  verifiers.insert(Get(first.get(), &IOAuthCodeChallenge::get_Verifier));
  // Three verifiers of first and one of second. A repeated one would collapse in the set and leave
  // fewer than 4.
  EXPECT_EQ(verifiers.size(), 4u);
}

}  // namespace
