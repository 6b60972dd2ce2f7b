// RSA key import: keys written by the openssl tool in every accepted form,
// the label and length rules, the DER walk and the private-key blob.
#include "base/key_import.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include "base/base64.h"
#include "platform/crypt/key_container.h"
#include "platform/crypt/pem_decode.h"
#include "platform/crypt/rsa_key_native.h"
#include "platform/sys/lasterror.h"
#include "tests/platform/crypt/crypt_test_util.h"

namespace {

using qp::test::OpenSsl;
using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::ToHex;

struct KeyDeleter {
  void operator()(RsaKeyComponents* key) const { DeleteRsaKeyComponents(&key); }
};
using KeyPtr = std::unique_ptr<RsaKeyComponents, KeyDeleter>;

// The eight parts as OpenSSL reads them, big-endian hex.
std::vector<std::string> ReferenceParts(const std::string& pem) {
  EVP_PKEY* key = qp::crypt::DecodeRsaPrivateKey(reinterpret_cast<const BYTE*>(pem.data()), pem.size());
  EXPECT_TRUE(key);
  std::vector<std::string> parts;
  for (const char* name : {"n", "e", "d", "rsa-factor1", "rsa-factor2", "rsa-exponent1",
                           "rsa-exponent2", "rsa-coefficient1"}) {
    BIGNUM* bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1);
    std::vector<BYTE> bytes(BN_num_bytes(bn));
    BN_bn2bin(bn, bytes.data());
    parts.push_back(ToHex(bytes.data(), bytes.size()));
    BN_free(bn);
  }
  EVP_PKEY_free(key);
  return parts;
}

// The parts as numbers, big-endian hex. A part keeps a zero sign byte when
// its DER content has even length (only odd lengths lose it), so leading
// zero bytes are dropped before comparing with OpenSSL's numbers.
std::vector<std::string> PartsOf(const RsaKeyComponents& key) {
  std::vector<std::string> parts;
  for (const RsaKeyPart& part : key.parts) {
    std::string hex = ToHex(part.data, part.length);
    while (hex.size() > 2 && hex.compare(0, 2, "00") == 0) hex.erase(0, 2);
    parts.push_back(hex);
    if (part.data) {
      EXPECT_EQ(part.data[part.length], 0);
    }
  }
  return parts;
}

// The base64 between the armour lines.
std::string Body(const std::string& pem, bool keepBreaks) {
  const size_t start = pem.find('\n') + 1;
  std::string body = pem.substr(start, pem.find("-----END") - start);
  if (!keepBreaks) std::erase(body, '\n');
  return body;
}

void ExpectFails(const char* text, const char* what) {
  qp::sys::SetLastError(0);
  KeyPtr key(ImportPemRsaKey(text));
  EXPECT_EQ(key, nullptr) << what;
  EXPECT_EQ(qp::sys::GetLastError(), 13u) << what;
}

TEST(KeyImport, OpenSslKeysInEveryForm) {
  TempDir dir;
  for (const char* bits : {"1024", "2048", "4096"}) {
    const std::string pkcs8 = dir.file(std::string(bits) + ".p8");
    const std::string pkcs1 = dir.file(std::string(bits) + ".p1");
    OpenSsl({"genpkey", "-algorithm", "RSA", "-pkeyopt", std::string("rsa_keygen_bits:") + bits,
             "-out", pkcs8});
    OpenSsl({"rsa", "-in", pkcs8, "-traditional", "-out", pkcs1});
    const std::string p8 = ReadFile(pkcs8), p1 = ReadFile(pkcs1);
    ASSERT_NE(p8.find("BEGIN PRIVATE KEY"), std::string::npos);
    ASSERT_NE(p1.find("BEGIN RSA PRIVATE KEY"), std::string::npos);
    const auto expected = ReferenceParts(p8);
    std::string lower = p1;
    lower.replace(0, lower.find('\n'), "-----begin rsa private key-----");
    const std::string texts[] = {p8, p1, "\r\n \t\n" + p8, lower,
                                 Body(p8, true), Body(p8, false), Body(p1, true), Body(p1, false)};
    for (const std::string& text : texts) {
      KeyPtr key(ImportPemRsaKey(text.c_str()));
      ASSERT_TRUE(key) << bits << " " << text.substr(0, 40);
      EXPECT_TRUE(key->hasPrivate);
      EXPECT_EQ(PartsOf(*key), expected) << bits << " " << text.substr(0, 40);
    }
  }
}

TEST(KeyImport, PublicKeys) {
  TempDir dir;
  const std::string pem = dir.file("k.pem");
  OpenSsl({"genrsa", "-out", pem, "2048"});
  OpenSsl({"rsa", "-in", pem, "-pubout", "-out", dir.file("spki.pem")});
  OpenSsl({"rsa", "-in", pem, "-RSAPublicKey_out", "-out", dir.file("pkcs1.pem")});
  const auto expected = ReferenceParts(ReadFile(pem));
  for (const char* name : {"spki.pem", "pkcs1.pem"}) {
    const std::string text = ReadFile(dir.file(name));
    for (const std::string& form : {text, Body(text, false)}) {
      KeyPtr key(ImportPemRsaKey(form.c_str()));
      ASSERT_TRUE(key) << name;
      EXPECT_FALSE(key->hasPrivate);
      EXPECT_EQ(ToHex(key->parts[kRsaModulus].data, key->parts[kRsaModulus].length), expected[0]);
      EXPECT_EQ(ToHex(key->parts[kRsaPublicExponent].data, key->parts[kRsaPublicExponent].length),
                "010001");
      EXPECT_EQ(key->parts[kRsaPrivateExponent].data, nullptr);
    }
  }
}

TEST(KeyImport, RefusedTexts) {
  TempDir dir;
  const std::string pem = dir.file("k.pem");
  OpenSsl({"genrsa", "-out", pem, "1024"});
  OpenSsl({"rsa", "-in", pem, "-traditional", "-aes128", "-passout", "pass:pw", "-out",
           dir.file("enc1.pem")});
  OpenSsl({"pkey", "-in", pem, "-aes128", "-passout", "pass:pw", "-out", dir.file("enc8.pem")});
  OpenSsl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
           dir.file("ec.pem")});
  OpenSsl({"ec", "-in", dir.file("ec.pem"), "-out", dir.file("ec1.pem")});
  OpenSsl({"req", "-x509", "-key", pem, "-subj", "/CN=t", "-days", "1", "-out", dir.file("c.pem")});
  const std::string encrypted = ReadFile(dir.file("enc1.pem"));
  ASSERT_NE(encrypted.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
  for (const char* name : {"enc1.pem", "enc8.pem", "ec1.pem", "c.pem"}) {
    ExpectFails(ReadFile(dir.file(name)).c_str(), name);
  }
  ExpectFails(nullptr, "null");
  ExpectFails("", "empty");
  ExpectFails(" \r\n\t ", "blanks");
  ExpectFails("-----BEGIN RSA PRIVATE KEY\nMIIB", "no closing dashes");
  ExpectFails("-----BEGIN OTHER-----\nAAAA\n-----END OTHER-----\n", "label");
  // Bare DER one byte above the first private-key window.
  std::vector<BYTE> der(612, 0x30);
  char* text = nullptr;
  Base64Encode(der.data(), static_cast<int>(der.size()), &text, false, 0, nullptr);
  ExpectFails(text, "612 bytes");
  std::free(text);
  // A private key's DER truncated inside its elements.
  const std::string body = Body(ReadFile(pem), false);
  const std::string cut = "-----BEGIN RSA PRIVATE KEY-----\n" + body.substr(0, 200) + "\n-----END";
  ExpectFails(cut.c_str(), "truncated");
}

TEST(KeyImport, DerWalk) {
  DerInteger list[4];
  DWORD count = 4;
  // An integer whose length claims nearly 4 GiB: refused, not wrapped.
  const BYTE huge[] = {0x02, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  EXPECT_FALSE(ReadDerIntegers(huge, sizeof huge, list, &count, true));
  EXPECT_EQ(count, 0u);
  const BYTE longForm[] = {0x30, 0x85, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x05};
  count = 4;
  EXPECT_TRUE(ReadDerIntegers(longForm, sizeof longForm, list, &count, true));  // n > 4 ends
  EXPECT_EQ(count, 0u);
  const BYTE mixed[] = {0x30, 0x0E, 0x02, 0x03, 0x00, 0x81, 0x02, 0x06, 0x01, 0x00,
                        0x03, 0x04, 0x00, 0x02, 0x01, 0x07, 0x02, 0x01, 0x09};
  count = 4;
  EXPECT_TRUE(ReadDerIntegers(mixed, sizeof mixed, list, &count, true));
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(ToHex(list[0].data, list[0].length), "8102");  // sign byte stripped
  EXPECT_EQ(ToHex(list[1].data, list[1].length), "07");    // inside the BIT STRING
  EXPECT_EQ(ToHex(list[2].data, list[2].length), "09");
  count = 4;
  EXPECT_TRUE(ReadDerIntegers(mixed, sizeof mixed, list, &count, false));
  EXPECT_EQ(ToHex(list[0].data, list[0].length), "008102");
  count = 0;
  EXPECT_TRUE(ReadDerIntegers(mixed, sizeof mixed, list, &count, true));
  EXPECT_EQ(PublicExponentToDword(reinterpret_cast<const BYTE*>("\x01\x00\x01"), 3), 65537u);
  EXPECT_EQ(PublicExponentToDword(reinterpret_cast<const BYTE*>("\x01\x02\x03\x04\x05"), 5),
            0x01020304u);
  EXPECT_EQ(PublicExponentToDword(nullptr, 0), 0u);
}

TEST(KeyImport, BlobLayout) {
  RsaKeyComponents key;
  std::vector<BYTE> modulus(257, 0xAB);
  modulus[0] = 0x00;
  DerInteger list[1];
  DWORD count = 1;
  std::vector<BYTE> der = {0x02, 0x82, 0x01, 0x01};
  der.insert(der.end(), modulus.begin(), modulus.end());
  ASSERT_TRUE(ReadDerIntegers(der.data(), static_cast<DWORD>(der.size()), list, &count, true));
  key.SetPart(list[0].data, list[0].length, kRsaModulus);
  EXPECT_EQ(key.parts[kRsaModulus].length, 256u);
  const BYTE e[] = {0x01, 0x00, 0x01};
  key.SetPart(e, 3, kRsaPublicExponent);
  std::vector<BYTE> coefficient(127, 0x11);
  coefficient[0] = 0x22;
  key.SetPart(coefficient.data(), 127, kRsaCoefficient);
  Data::Allocator blob;
  ASSERT_TRUE(BuildPrivateKeyBlob(key, blob));
  ASSERT_EQ(blob.GetLength(), 20u + 256 * 2 + 128 * 5);
  const BYTE* b = reinterpret_cast<const BYTE*>(blob.GetData());
  EXPECT_EQ(ToHex(b, 20), "0702000000a40000525341320008000001000100");
  const BYTE* coeffField = b + 20 + 256 + 128 * 4;
  EXPECT_EQ(coeffField[0], 0x11);
  EXPECT_EQ(coeffField[126], 0x22);
  EXPECT_EQ(coeffField[127], 0x00);  // zero at the field's high end

  // A part longer than its field fails the build.
  std::vector<BYTE> longPrime(129, 0x33);
  key.SetPart(longPrime.data(), 129, kRsaPrime1);
  qp::sys::SetLastError(0);
  EXPECT_FALSE(BuildPrivateKeyBlob(key, blob));
  EXPECT_EQ(qp::sys::GetLastError(), 13u);
  RsaKeyComponents empty;
  EXPECT_FALSE(BuildPrivateKeyBlob(empty, blob));
}

TEST(KeyImport, BlobImportsAsTheSameKey) {
  TempDir dir;
  const std::string pem = dir.file("k.pem");
  OpenSsl({"genrsa", "-out", pem, "2048"});
  const std::string text = ReadFile(pem);
  KeyPtr parts(ImportPemRsaKey(text.c_str()));
  ASSERT_TRUE(parts);
  Data::Allocator blob;
  ASSERT_TRUE(BuildPrivateKeyBlob(*parts, blob));
  auto provider = qp::crypt::Provider::Acquire(nullptr, nullptr, qp::crypt::PROV_RSA_FULL,
                                               qp::crypt::CRYPT_VERIFYCONTEXT);
  ASSERT_TRUE(provider->ImportPrivateKeyBlob(reinterpret_cast<const BYTE*>(blob.GetData()),
                                             blob.GetLength(), 0));
  EVP_PKEY* reference =
      qp::crypt::DecodeRsaPrivateKey(reinterpret_cast<const BYTE*>(text.data()), text.size());
  EXPECT_EQ(EVP_PKEY_eq(qp::crypt::EvpKey(provider->Key(qp::crypt::AT_KEYEXCHANGE)), reference), 1);
  EVP_PKEY_free(reference);
}

}  // namespace
