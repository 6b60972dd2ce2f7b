// RsaSigner in the call orders of its users: the PKCE challenge and RS256
// with a PEM key or a certificate's key, signatures checked by openssl.
#include "base/rsa_signer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "base/base64.h"
#include "platform/crypt/cert_context.h"
#include "platform/crypt/cert_native.h"
#include "platform/crypt/pem_decode.h"
#include "platform/sys/lasterror.h"
#include "tests/platform/crypt/crypt_test_util.h"

namespace {

using qp::test::OpenSsl;
using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::WriteFile;

// The two ids used most below; the tests pair the first with openssl's -sha1 and the second with
// -sha256.
constexpr DWORD kSha1 = 0x8004;
constexpr DWORD kSha256 = 0x800C;

// The RS256 signer's call order after the key step; empty on any failure.
std::string SignText(RsaSigner& signer, const std::string& text) {
  // The hash must exist already from the key step, and SignHash signs what HashData fed into it.
  // The || skips SignHash once hashing has failed, and the empty string then fails the caller's
  // check.
  if (!signer.HashData(reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size())) ||
      !signer.SignHash()) {
    return {};
  }
  // Asking with a null buffer returns FALSE and still writes the needed size to length, so FALSE
  // is no error here.
  DWORD length = 0;
  EXPECT_EQ(signer.GetSignature(nullptr, &length), FALSE);
  // Zero filled, so that signature[0] can show below whether the refused call wrote anything.
  std::vector<BYTE> signature(length + 1);
  // One byte short: for a 2048-bit key this offers 255 where 256 are needed. The call must refuse
  // and write 256 back to small.
  DWORD small = length - 1;
  EXPECT_EQ(signer.GetSignature(signature.data(), &small), FALSE);
  EXPECT_EQ(small, length);
  EXPECT_EQ(signature[0], 0);  // nothing copied
  // length still holds the full size, because the short attempt worked on its own variable.
  if (!signer.GetSignature(signature.data(), &length)) return {};
  signer.Reset();
  // Cutting at length drops the spare byte of the vector.
  return std::string(signature.begin(), signature.begin() + length);
}

// openssl takes the signature as a file, so both inputs are written out first. The result is read
// from the printed text, not from the exit status. Each call overwrites the same two files, so one
// directory serves a whole loop.
bool Verifies(const TempDir& dir, const std::string& pubkey, const std::string& signature,
              const std::string& text, const char* digest) {
  WriteFile(dir.file("sig"), signature);
  WriteFile(dir.file("data"), text);
  std::string out;
  qp::test::RunProgram({"openssl", "dgst", digest, "-verify", pubkey, "-signature",
                        dir.file("sig"), dir.file("data")},
                       "", &out);
  return out.find("Verified OK") != std::string::npos;
}

// Drops the BEGIN and END lines and keeps the Base64 between them, line breaks included, to test
// keys given without their PEM frame. Text with no line feed would start at 0, since npos + 1
// wraps around.
std::string Body(const std::string& pem) {
  const size_t start = pem.find('\n') + 1;
  return pem.substr(start, pem.find("-----END") - start);
}

// One key pair in four spellings, each signed under four algorithm ids. The same public key has to
// verify all sixteen signatures, so a spelling that was read wrongly shows up at once.
TEST(RsaSigner, PemKeysSignRs256AndSha1) {
  TempDir dir;
  const std::string p8 = dir.file("k8.pem"), p1 = dir.file("k1.pem"), pub = dir.file("pub.pem");
  OpenSsl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", p8});
  // The same key again in the traditional RSA layout, where genpkey above wrote PKCS#8.
  OpenSsl({"rsa", "-in", p8, "-traditional", "-out", p1});
  OpenSsl({"pkey", "-in", p8, "-pubout", "-out", pub});
  const std::string header = Base64UrlEncodeText(R"({"alg":"RS256","typ":"JWT"})");
  const std::string text = header + "." + Base64UrlEncodeText(R"({"iss":"client","exp":1798761600})");
  for (const std::string& key : {ReadFile(p8), ReadFile(p1), Body(ReadFile(p8)), Body(ReadFile(p1))}) {
    // The last two pairs fix what the import makes of other ids: a signature made under 0 must
    // verify as SHA-1, and one made under 0x8003 as SHA-256.
    for (const auto& [alg, digest] : {std::pair{kSha256, "-sha256"}, {kSha1, "-sha1"}, {0u, "-sha1"},
                                      {0x8003u, "-sha256"}}) {
      RsaSigner signer;
      ASSERT_EQ(signer.ImportPemPrivateKey(key.c_str(), alg), TRUE) << signer.LastError();
      const std::string signature = SignText(signer, text);
      // An RSA signature is as long as the modulus, 2048 / 8 = 256 bytes. The empty string of a
      // failed SignText stops here too.
      ASSERT_EQ(signature.size(), 256u);
      // The blob names an exchange key, so signing settles on key type 1.
      EXPECT_EQ(signer.KeySpec(), 1u);
      EXPECT_TRUE(Verifies(dir, pub, signature, text, digest)) << key.substr(0, 30) << alg;
    }
  }
}

// Builds a whole token, header.payload.signature, and has a second implementation check it, so
// that the Base64url form of the signature is tested along with the signature itself.
TEST(RsaSigner, Rs256TokenVerifiesWithPythonCryptography) {
  TempDir dir;
  const std::string key = dir.file("k.pem"), pub = dir.file("pub.pem");
  OpenSsl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key});
  OpenSsl({"pkey", "-in", key, "-pubout", "-out", pub});
  const std::string text = Base64UrlEncodeText(R"({"alg":"RS256"})") + "." +
                           Base64UrlEncodeText(R"({"aud":"https://login.example/token"})");
  RsaSigner signer;
  ASSERT_EQ(signer.ImportPemPrivateKey(ReadFile(key).c_str(), kSha256), TRUE);
  const std::string signature = SignText(signer, text);
  const std::string token =
      text + "." + Base64UrlEncode(reinterpret_cast<const BYTE*>(signature.data()),
                                   static_cast<int>(signature.size()));
  const std::string script = std::string(QP_SOURCE_DIR) + "/tests/base/jwt_verify.py";
  std::string out;
  // The script's exit status carries the verdict: 0 for a valid token, 1 for a refused one, 2 when
  // the Python library is absent and the test is skipped.
  const int status = qp::test::RunProgram({"/usr/bin/python3", script, pub, token}, "", &out);
  if (status == 2) GTEST_SKIP() << "python3 cryptography is not installed";
  EXPECT_EQ(status, 0);
  std::string tampered = token;
  // Swapping in A or B always changes the character. The last one is left alone: 256 bytes take
  // 342 Base64url characters, 2052 bits for 2048, so its low four bits carry no data and a change
  // there could go unnoticed.
  tampered[tampered.size() - 5] = tampered[tampered.size() - 5] == 'A' ? 'B' : 'A';
  EXPECT_EQ(qp::test::RunProgram({"/usr/bin/python3", script, pub, tampered}, "", &out), 1);
}

TEST(RsaSigner, PkceChallengeAndHashData) {
  RsaSigner signer;
  ASSERT_EQ(signer.CreateHash(kSha256), TRUE);
  const char verifier[] = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";  // RFC 7636 appendix B
  // sizeof counts the closing NUL, which must not be hashed.
  ASSERT_EQ(signer.HashData(reinterpret_cast<const BYTE*>(verifier), sizeof verifier - 1), TRUE);
  BYTE value[64] = {};
  // No size is passed, so the buffer must hold the whole digest; 64 bytes cover the 32 and the 16
  // read in this test.
  ASSERT_EQ(signer.GetHashValue(value), TRUE);
  EXPECT_EQ(Base64UrlEncode(value, 32), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(signer.HashData(value, 1), FALSE);  // the hash is gone

  // Length 0: a text without its NUL; a null pointer hashes nothing.
  ASSERT_EQ(signer.CreateHash(0x8003), TRUE);
  ASSERT_EQ(signer.HashData(reinterpret_cast<const BYTE*>("abc"), 0), TRUE);
  ASSERT_EQ(signer.HashData(nullptr, 0), TRUE);
  ASSERT_EQ(signer.GetHashValue(value), TRUE);
  // The known MD5 of the three bytes "abc". A NUL hashed along with them, or anything added by the
  // null call, would give another value.
  EXPECT_EQ(qp::test::ToHex(value, 16), "900150983cd24fb0d6963f7d28e17f72");
  // An id the signer does not know is refused when the hash is created.
  EXPECT_EQ(signer.CreateHash(0x1234), FALSE);
}

// One signer goes through all the refusals in turn, so each call also runs on what the failed
// calls before it left behind.
TEST(RsaSigner, RefusesPublicKeysAndMissingCertificates) {
  TempDir dir;
  OpenSsl({"genrsa", "-out", dir.file("k.pem"), "1024"});
  OpenSsl({"rsa", "-in", dir.file("k.pem"), "-pubout", "-out", dir.file("pub.pem")});
  RsaSigner signer;
  // A well-formed public key and plain garbage must end in the same error.
  EXPECT_EQ(signer.ImportPemPrivateKey(ReadFile(dir.file("pub.pem")).c_str(), kSha256), FALSE);
  EXPECT_EQ(signer.LastError(), CRYPT_E_UNEXPECTED_MSG_TYPE);
  EXPECT_EQ(signer.ImportPemPrivateKey("garbage", kSha256), FALSE);
  EXPECT_EQ(signer.LastError(), CRYPT_E_UNEXPECTED_MSG_TYPE);
  // No certificate has been set on this signer, so there is no key to take.
  EXPECT_EQ(signer.UseCertificateKey(kSha256), FALSE);
  EXPECT_EQ(signer.LastError(), 87u);
  EXPECT_EQ(signer.SignHash(), FALSE);
  // The 99 tells a call that writes 0 from one that leaves length alone.
  DWORD length = 99;
  EXPECT_EQ(signer.GetSignature(nullptr, &length), FALSE);
  EXPECT_EQ(length, 0u);
}

// A self-signed certificate with its key pair, and the public key as a file for Verifies. The
// private key is decoded but not yet attached to the certificate, because the tests differ in
// which key they attach and with which flag. The fixture owns its reference to key and frees it at
// the end.
struct CertFixture {
  TempDir dir;
  qp::crypt::CertRef cert;
  EVP_PKEY* key = nullptr;
  std::string pub;

  CertFixture() {
    const std::string keyFile = dir.file("k.pem");
    OpenSsl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyFile, "-subj",
             "/CN=Signer", "-days", "2", "-outform", "DER", "-out", dir.file("c.der")});
    pub = dir.file("pub.pem");
    OpenSsl({"pkey", "-in", keyFile, "-pubout", "-out", pub});
    const std::string der = ReadFile(dir.file("c.der"));
    // A constructor cannot use ASSERT, so a failed decode here or below shows only as an empty
    // cert or a null key, which tests check before using them.
    cert.Reset(qp::crypt::CertCreateFromDer(reinterpret_cast<const BYTE*>(der.data()), der.size()));
    const std::string pem = ReadFile(keyFile);
    key = qp::crypt::DecodeRsaPrivateKey(reinterpret_cast<const BYTE*>(pem.data()), pem.size());
  }
  ~CertFixture() { EVP_PKEY_free(key); }
};

TEST(RsaSigner, CertificateKeySignsAndKeepsItsOwnReference) {
  CertFixture f;
  ASSERT_TRUE(f.cert && f.key);
  // The last argument makes the key exportable; with false, the SHA-256 request is refused, as the
  // next test shows.
  qp::crypt::CertSetPrivateKey(f.cert.Get(), f.key, true);
  const std::string text = "header.payload";
  for (const auto& [alg, digest] : {std::pair{kSha256, "-sha256"}, {kSha1, "-sha1"}}) {
    RsaSigner signer;
    // The caller's reference ends before the signer is done: the signer
    // holds a duplicate of its own.
    qp::crypt::CertContext* mine = qp::crypt::CertDuplicate(f.cert.Get());
    EXPECT_EQ(signer.SetCertificate(mine), TRUE);
    qp::crypt::CertFree(mine);
    ASSERT_EQ(signer.UseCertificateKey(alg), TRUE) << signer.LastError();
    const std::string signature = SignText(signer, text);
    EXPECT_TRUE(Verifies(f.dir, f.pub, signature, text, digest)) << alg;
  }
  // Setting the same context twice and resetting frees nothing twice.
  RsaSigner signer;
  signer.SetCertificate(f.cert.Get());
  signer.SetCertificate(f.cert.Get());
  signer.Reset();
  signer.Reset();
}

TEST(RsaSigner, NonExportableCertificateKeySignsOnlySha1) {
  CertFixture f;
  ASSERT_TRUE(f.cert && f.key);
  qp::crypt::CertSetPrivateKey(f.cert.Get(), f.key, false);
  RsaSigner signer;
  signer.SetCertificate(f.cert.Get());
  EXPECT_EQ(signer.UseCertificateKey(kSha256), FALSE);
  EXPECT_EQ(signer.LastError(), qp::crypt::NTE_BAD_KEY_STATE);
  // The same signer goes on after the refusal without a new SetCertificate, so the failed call
  // must have left the certificate in place.
  ASSERT_EQ(signer.UseCertificateKey(kSha1), TRUE);
  EXPECT_TRUE(Verifies(f.dir, f.pub, SignText(signer, "x"), "x", "-sha1"));
}

TEST(RsaSigner, CertificateWithAnotherKeyIsRefused) {
  CertFixture f;
  TempDir other;
  OpenSsl({"genrsa", "-out", other.file("o.pem"), "2048"});
  const std::string pem = ReadFile(other.file("o.pem"));
  EVP_PKEY* wrong = qp::crypt::DecodeRsaPrivateKey(reinterpret_cast<const BYTE*>(pem.data()), pem.size());
  // The certificate now carries a private key that does not belong to its public key.
  qp::crypt::CertSetPrivateKey(f.cert.Get(), wrong, true);
  // The signer reads the key through the certificate after this, so the test counts on the
  // certificate holding a reference of its own.
  EVP_PKEY_free(wrong);
  RsaSigner signer;
  signer.SetCertificate(f.cert.Get());
  // The mismatch must surface at the key step, before anything is hashed or signed.
  EXPECT_EQ(signer.UseCertificateKey(kSha256), FALSE);
  EXPECT_EQ(signer.LastError(), 0x80090015u);
}

}  // namespace
