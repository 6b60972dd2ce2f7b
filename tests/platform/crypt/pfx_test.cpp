// PFX import of files made by openssl pkcs12 (modern, legacy, without
// password or MAC) and of a PFX whose empty password is the null form.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/cert_native.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/pfx_import.h"
#include "platform/sys/lasterror.h"
#include "tests/support/test_support.h"

namespace {

using namespace qp::crypt;

// Drives the openssl tool to make key pairs and PFX files in a temporary directory, then imports
// the bytes and checks the resulting store. SetUp leaves an ee and a ca pair there, Export bundles
// them, Import hands the bytes to PfxImport, and ExpectContents compares the store with what Der
// reads from the same PEM files. Failed imports are judged by the last error, so it has to be read
// before another import runs. An ASSERT inside a helper such as Openssl leaves only that helper:
// the test is marked as failed, but its caller goes on.
void Openssl(const std::vector<std::string>& argv) {
  std::string out;
  ASSERT_EQ(qp::test::RunProgram(argv, "", &out), 0) << argv[1] << " " << argv[2];
}

// An end-entity certificate with its key and a second certificate (a CA)
// without one, as PEM files in dir.
class Pfx : public testing::Test {
 protected:
  void SetUp() override {
    // The certificates are self-signed, and -nodes leaves the keys unencrypted, so the later
    // -inkey and PEM_read_PrivateKey need no passphrase.
    for (const char* name : {"ee", "ca"})
      Openssl({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
               dir_.file(std::string(name) + ".key"), "-out", dir_.file(std::string(name) + ".pem"), "-days", "2",
               "-subj", std::string("/CN=Pfx ") + name});
  }

  // The options go after the fixed arguments, so each caller picks password, encryption and MAC.
  // Only ee is given with a key; ca comes in through -certfile, and ExpectContents counts on ee
  // being first in the store.
  std::string Export(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> argv = {"openssl", "pkcs12", "-export", "-inkey", dir_.file("ee.key"), "-in",
                                     dir_.file("ee.pem"), "-certfile", dir_.file("ca.pem"), "-out",
                                     dir_.file(name)};
    argv.insert(argv.end(), options.begin(), options.end());
    Openssl(argv);
    return qp::test::ReadFile(dir_.file(name));
  }

  // A null password is handed on as null and not turned into u"", because the two count as
  // different passwords here. The caller has to take over the returned store; the tests that
  // expect one wrap it in a StoreRef.
  CertStore* Import(const std::string& pfx, const char16_t* password, DWORD flags = CRYPT_EXPORTABLE) {
    return PfxImport(reinterpret_cast<const BYTE*>(pfx.data()), pfx.size(), password, flags);
  }

  // Gives an empty string when the file can't be opened or parsed: x stays null, n becomes 0, and
  // the free calls accept null.
  std::string Der(const char* name) {
    X509* x = nullptr;
    FILE* f = std::fopen(dir_.file(std::string(name) + ".pem").c_str(), "r");
    if (f) x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    if (f) std::fclose(f);
    unsigned char* der = nullptr;
    // Because der is null, i2d_X509 allocates the buffer itself, which is why OPENSSL_free has to
    // release it.
    int n = x ? i2d_X509(x, &der) : 0;
    std::string out(reinterpret_cast<char*>(der), n > 0 ? static_cast<size_t>(n) : 0);
    OPENSSL_free(der);
    X509_free(x);
    return out;
  }

  // The certificates in order, each with whether its key could be had.
  void ExpectContents(CertStore* store, bool exportable) {
    // Stops before the null store is used below, and prints the import's error code in
    // hexadecimal.
    ASSERT_NE(store, nullptr) << std::hex << qp::sys::GetLastError();
    ASSERT_EQ(CertStoreCount(store), 2u);
    CertRef ee(CertStoreAt(store, 0)), ca(CertStoreAt(store, 1));
    std::string eeDer = Der("ee"), caDer = Der("ca");
    EXPECT_EQ(CertDer(ee.Get()), std::vector<BYTE>(eeDer.begin(), eeDer.end()));
    EXPECT_EQ(CertDer(ca.Get()), std::vector<BYTE>(caDer.begin(), caDer.end()));
    DWORD keyType = 0;
    // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
    // fails the check below.
    bool canExport = !exportable;
    EVP_PKEY* key = CertAcquirePrivateKey(ee.Get(), &keyType, &canExport);
    ASSERT_NE(key, nullptr);
    // EVP_PKEY_eq returns 1 only for a match and may return negative values, so the result is
    // compared with 1 and not taken as a truth value. The public key is borrowed from the
    // certificate and isn't freed, unlike key.
    EXPECT_EQ(EVP_PKEY_eq(key, X509_get0_pubkey(CertX509(ee.Get()))), 1);
    EXPECT_EQ(keyType, AT_KEYEXCHANGE);
    EXPECT_EQ(canExport, exportable);
    EVP_PKEY_free(key);
    EXPECT_EQ(CertAcquirePrivateKey(ca.Get(), &keyType, nullptr), nullptr);
    KeyProvInfo info;
    EXPECT_FALSE(CertGetKeyProvInfo(ca.Get(), &info));
  }

  qp::test::TempDir dir_;
};

TEST_F(Pfx, OpensslExportsLoadWithTheirPasswords) {
  // The nomac file has neither encryption nor MAC and is opened with a null password. In the
  // unicode case the tool gets U+00E4 as the two UTF-8 bytes C3 A4, while the import gets it as
  // one UTF-16 unit.
  struct Case {
    const char* file;
    std::vector<std::string> options;
    const char16_t* password;
  } cases[] = {
      {"modern.pfx", {"-passout", "pass:s3cret"}, u"s3cret"},
      {"legacy.pfx", {"-legacy", "-passout", "pass:s3cret"}, u"s3cret"},
      {"empty.pfx", {"-passout", "pass:"}, u""},
      {"nomac.pfx", {"-keypbe", "NONE", "-certpbe", "NONE", "-nomac", "-passout", "pass:"}, nullptr},
      {"unicode.pfx", {"-passout", "pass:p\xc3\xa4ss"}, u"p\u00e4ss"},
  };
  for (const Case& c : cases) {
    // Names the file in failures reported from ExpectContents, which would otherwise look the same
    // for each case.
    SCOPED_TRACE(c.file);
    StoreRef store(Import(Export(c.file, c.options), c.password));
    ExpectContents(store.Get(), true);
  }
  // With flags 0 instead of CRYPT_EXPORTABLE the key must still be obtainable and match, but be
  // reported as not exportable.
  StoreRef fixed(Import(Export("fixed.pfx", {"-passout", "pass:x"}), u"x", 0));
  ExpectContents(fixed.Get(), false);
}

TEST_F(Pfx, WrongPasswordsAndBadBytesFail) {
  std::string modern = Export("m.pfx", {"-passout", "pass:right"});
  std::string empty = Export("e.pfx", {"-passout", "pass:"});
  // A readable file with the wrong password and bytes that are no complete PFX must give different
  // errors. The half file comes with its right password, so only the missing bytes can be to
  // blame.
  struct Case {
    std::string bytes;
    const char16_t* password;
    DWORD error;
  } cases[] = {
      {modern, u"wrong", ERROR_INVALID_PASSWORD},
      {modern, nullptr, ERROR_INVALID_PASSWORD},
      {empty, nullptr, ERROR_INVALID_PASSWORD},  // the empty text is not the null form
      {"", u"", ERROR_INVALID_DATA},
      {"not a pfx at all", u"", ERROR_INVALID_DATA},
      {modern.substr(0, modern.size() / 2), u"right", ERROR_INVALID_DATA},
  };
  for (const Case& c : cases) {
    // Clears the code left by the previous case, which could otherwise satisfy the check.
    qp::sys::SetLastError(0);
    EXPECT_EQ(Import(c.bytes, c.password), nullptr);
    EXPECT_EQ(qp::sys::GetLastError(), c.error) << c.bytes.size();
  }
}

// The other way of writing an empty password: no password bytes at all in
// the MAC key (what a null password gives).
TEST_F(Pfx, NullFormEmptyPasswordNeedsTheNullPassword) {
  FILE* kf = std::fopen(dir_.file("ee.key").c_str(), "r");
  FILE* cf = std::fopen(dir_.file("ee.pem").c_str(), "r");
  ASSERT_TRUE(kf && cf);
  EVP_PKEY* key = PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr);
  X509* cert = PEM_read_X509(cf, nullptr, nullptr, nullptr);
  std::fclose(kf);
  std::fclose(cf);
  // The -1 values switch off encryption of key and certificate and leave the MAC out, so the next
  // call can add one made with a null password of length 0.
  PKCS12* p12 = PKCS12_create(nullptr, nullptr, key, cert, nullptr, -1, -1, 0, -1, 0);
  ASSERT_NE(p12, nullptr);
  ASSERT_EQ(PKCS12_set_mac(p12, nullptr, 0, nullptr, 0, 2048, nullptr), 1);
  unsigned char* der = nullptr;
  int n = i2d_PKCS12(p12, &der);
  std::string pfx(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(key);

  EXPECT_EQ(Import(pfx, u""), nullptr);
  EXPECT_EQ(qp::sys::GetLastError(), ERROR_INVALID_PASSWORD);
  StoreRef store(Import(pfx, nullptr));
  ASSERT_TRUE(store);
  // Only ee was put into this file, hence one certificate and not two.
  EXPECT_EQ(CertStoreCount(store.Get()), 1u);
}

// Each certificate with a key gets a container of its own, which goes when
// it is deleted; the machine key set is kept apart.
TEST_F(Pfx, KeyContainersAreMadeAndDeleted) {
  std::string pfx = Export("k.pfx", {"-passout", "pass:k"});
  // The same bytes are imported once for each key set, so the second pass also shows that they can
  // be imported again after a deletion.
  for (DWORD keySet : {CRYPT_USER_KEYSET, CRYPT_MACHINE_KEYSET}) {
    StoreRef store(Import(pfx, u"k", CRYPT_EXPORTABLE | keySet));
    ASSERT_TRUE(store);
    CertRef ee(CertStoreAt(store.Get(), 0));
    KeyProvInfo info;
    ASSERT_TRUE(CertGetKeyProvInfo(ee.Get(), &info));
    // The two flags share no bit: the mask gives 0 in the user pass and CRYPT_MACHINE_KEYSET in
    // the machine pass.
    EXPECT_EQ(info.flags, keySet & CRYPT_MACHINE_KEYSET);
    EXPECT_EQ(info.containerName.size(), 36u);
    bool machine = keySet == CRYPT_MACHINE_KEYSET;
    // Tried while the container still exists, so the refusal can only be due to the key set. After
    // the real deletion the certificate is still in the store, but its key is gone and a second
    // deletion fails.
    EXPECT_FALSE(CertDeleteKeyContainer(ee.Get(), !machine)) << "not in the other key set";
    ASSERT_TRUE(CertDeleteKeyContainer(ee.Get(), machine));
    DWORD keyType = 0;
    EXPECT_EQ(CertAcquirePrivateKey(ee.Get(), &keyType, nullptr), nullptr);
    EXPECT_FALSE(CertDeleteKeyContainer(ee.Get(), machine));
  }
}

}  // namespace
