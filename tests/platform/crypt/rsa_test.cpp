// RSA keys decoded from what the openssl tool writes, PKCS #1 v1.5
// signatures checked by "openssl dgst -verify".
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/crypt/key_container.h"
#include "platform/crypt/pem_decode.h"
#include "platform/crypt/rsa_key_native.h"
#include "platform/crypt/rsa_sign.h"
#include "platform/sys/lasterror.h"
#include "tests/platform/crypt/crypt_test_util.h"

namespace qp::crypt {
namespace {

// Has the openssl tool write one RSA key in four encodings, decodes each, imports it into a
// provider and lets the tool verify the signatures made with it. The second test feeds the same
// decoder with encrypted, public and non-RSA keys, which it must refuse. Both go through Decode
// and keep their files in a temporary directory of their own.
struct KeyForm {
  const char* name;
  std::vector<std::string> convert;  // openssl arguments after "-in key.pem -out"
};

// The length is passed along because DER may contain zero bytes. A non-null result belongs to the
// caller, who releases it with EVP_PKEY_free.
EVP_PKEY* Decode(const std::string& bytes) {
  return DecodeRsaPrivateKey(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}

TEST(RsaSign, KeysOfEveryFormSignVerifiably) {
  test::TempDir dir;
  const std::string pem = dir.file("key.pem");
  test::OpenSsl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", pem});
  test::OpenSsl({"pkey", "-in", pem, "-pubout", "-out", dir.file("pub.pem")});
  const KeyForm forms[] = {
      {"pkcs8.pem", {"pkey", "-outform", "PEM"}},
      {"pkcs8.der", {"pkey", "-outform", "DER"}},
      {"pkcs1.pem", {"rsa", "-traditional", "-outform", "PEM"}},
      {"pkcs1.der", {"rsa", "-traditional", "-outform", "DER"}},
  };
  const std::string data = dir.file("data");
  test::WriteFile(data, "The quick brown fox jumps over the lazy dog\n");
  const struct {
    ALG_ID alg;
    const char* dgst;
  } digests[] = {{CALG_SHA_256, "-sha256"}, {CALG_SHA1, "-sha1"}, {CALG_MD5, "-md5"}};
  for (const KeyForm& form : forms) {
    // The subcommand has to come first, so the file arguments are appended: "pkey -outform DER -in
    // key.pem -out pkcs8.der". As the four forms hold the same key, the one pub.pem verifies them
    // all.
    std::vector<std::string> args = form.convert;
    args.insert(args.end(), {"-in", pem, "-out", dir.file(form.name)});
    test::OpenSsl(args);
    EVP_PKEY* key = Decode(test::ReadFile(dir.file(form.name)));
    ASSERT_TRUE(key) << form.name;
    // CRYPT_VERIFYCONTEXT with a null container name gives a provider without a stored key
    // container, so the imported key leaves nothing behind.
    auto provider = Provider::Acquire(nullptr, kAesProviderName, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
    ASSERT_TRUE(provider->ImportKey(qp::crypt::ShareEvpKey(key), AT_KEYEXCHANGE, false));
    // Signing goes on after this, so the provider must not depend on the test's own reference.
    EVP_PKEY_free(key);
    for (const auto& d : digests) {
      // One hash object serves all three SignHash calls below, so neither the refused call nor the
      // size query may use it up.
      auto hash = provider->CreateHash(d.alg);
      const std::string text = test::ReadFile(data);
      ASSERT_TRUE(hash->Update(text.data(), text.size()));
      DWORD size = 0;
      // The key was imported as AT_KEYEXCHANGE only. The signature slot is empty, and even a size
      // query for it must fail.
      EXPECT_FALSE(provider->SignHash(*hash, AT_SIGNATURE, nullptr, &size));
      EXPECT_EQ(sys::GetLastError(), NTE_NO_KEY);
      // A null buffer asks for the size alone: 2048 bits / 8 = 256 bytes.
      ASSERT_TRUE(provider->SignHash(*hash, AT_KEYEXCHANGE, nullptr, &size));
      EXPECT_EQ(size, 256u);
      std::vector<BYTE> signature(size);
      ASSERT_TRUE(provider->SignHash(*hash, AT_KEYEXCHANGE, signature.data(), &size));
      // The provider writes little-endian; the file gets the PKCS #1 order.
      std::string bigEndian(signature.rbegin(), signature.rend());
      test::WriteFile(dir.file("sig"), bigEndian);
      const std::string out = test::OpenSsl(
          {"dgst", d.dgst, "-verify", dir.file("pub.pem"), "-signature", dir.file("sig"), data});
      EXPECT_NE(out.find("Verified OK"), std::string::npos) << form.name << " " << d.dgst;
    }
  }
}

TEST(RsaSign, RefusesWhatIsNoPlainPrivateKey) {
  test::TempDir dir;
  const std::string pem = dir.file("key.pem");
  test::OpenSsl({"genrsa", "-out", pem, "1024"});
  // With -traditional the encryption is noted in PEM header lines, while pkey writes an encrypted
  // PKCS #8 structure, so two different kinds of encrypted input are covered.
  test::OpenSsl({"rsa", "-in", pem, "-traditional", "-aes128", "-passout", "pass:secret", "-out",
                 dir.file("enc1.pem")});
  test::OpenSsl({"pkey", "-in", pem, "-aes128", "-passout", "pass:secret", "-out",
                 dir.file("enc8.pem")});
  test::OpenSsl({"pkey", "-in", pem, "-pubout", "-out", dir.file("pub.pem")});
  test::OpenSsl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                 dir.file("ec.pem")});
  for (const char* name : {"enc1.pem", "enc8.pem", "pub.pem", "ec.pem"}) {
    // Reset for each file, so that the error seen below comes from this very decode.
    sys::SetLastError(0);
    EXPECT_EQ(Decode(test::ReadFile(dir.file(name))), nullptr) << name;
    EXPECT_EQ(sys::GetLastError(), 13u) << name;
  }
  EXPECT_EQ(Decode("not a key"), nullptr);
  std::vector<BYTE> sig;
  // A missing key has an error code of its own, checked apart from the decoding failures above.
  EXPECT_FALSE(RsaSignDigest(nullptr, nullptr, nullptr, 0, &sig));
  EXPECT_EQ(sys::GetLastError(), NTE_BAD_KEY);
}

}  // namespace
}  // namespace qp::crypt
