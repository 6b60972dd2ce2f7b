// qp-certstore against the stores of the test's platform home, with
// certificates made by openssl.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cert_trust.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using qp::test::ReadFile;
using qp::test::RunCertStore;
using qp::test::RunProgram;
using qp::test::TempDir;
using qp::test::WriteFile;

// Runs the tool as a child process and checks three things: its exit status, the text it prints
// and the certificate files it leaves in the store folders. MakeCa and ToDer produce input files
// in a temporary directory, and Plain turns openssl's form of a thumbprint into the one the tool
// prints and uses as a file name. List is the tool's own view of a store, so it can be held
// against the files on disk. The stores outlive a single command, so the steps within a test build
// on one another.
class CertStoreTool : public ::testing::Test {
 protected:
  // A self-signed CA "CN=<name>" as PEM; its SHA-1 thumbprint in *thumb as
  // openssl prints it ("AB:CD:...").
  std::string MakeCa(const std::string& name, std::string* thumb) {
    std::string pem = work_.file(name + ".pem");
    // The -nodes option leaves the key unencrypted, so openssl does not stop to ask for a
    // passphrase.
    EXPECT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          work_.file(name + ".key"), "-out", pem, "-days", "30", "-subj", "/CN=" + name},
                         "", nullptr),
              0);
    std::string out;
    // The value follows the equals sign and is 59 characters long: 20 bytes as two hex digits
    // each, plus 19 colons. The cut also drops the line end.
    EXPECT_EQ(RunProgram({"openssl", "x509", "-in", pem, "-noout", "-fingerprint", "-sha1"}, "", &out), 0);
    *thumb = out.substr(out.find('=') + 1, 59);
    return pem;
  }
  std::string ToDer(const std::string& pem) {
    std::string der = pem + ".der";
    EXPECT_EQ(RunProgram({"openssl", "x509", "-in", pem, "-outform", "DER", "-out", der}, "", nullptr), 0);
    return der;
  }
  static std::string Plain(const std::string& thumb) {
    std::string hex;
    // The cast to unsigned char comes first because tolower is undefined for negative values.
    // "AB:CD" becomes "abcd".
    for (char c : thumb)
      if (c != ':') hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
  }
  static std::string StoreFolder(const char* location, const char* name) {
    return std::string(std::getenv("QP_PLATFORM_HOME")) + "/certs/" + location + "/" + name;
  }
  std::string List(const std::vector<std::string>& where = {}) {
    std::vector<std::string> args = where;
    args.push_back("list");
    std::string out;
    // Listing must succeed even for an empty store, where the output is an empty string.
    EXPECT_EQ(RunCertStore(args, &out), 0) << out;
    return out;
  }

  TempDir work_{"qp-certstore"};
};

TEST_F(CertStoreTool, AddsListsAndRemovesARootCertificate) {
  std::string thumb;
  std::string pem = MakeCa("QP Tool CA", &thumb);
  std::string hex = Plain(thumb), out;
  // The exact listings below only hold if the store starts empty.
  EXPECT_EQ(List(), "");
  ASSERT_EQ(RunCertStore({"add", pem}, &out), 0) << out;
  EXPECT_EQ(out, "added CurrentUser\\Root  " + hex + " CN=QP Tool CA\n");
  EXPECT_TRUE(fs::exists(StoreFolder("CurrentUser", "Root") + "/" + hex + ".cer"));
  EXPECT_EQ(List(), hex + "  CN=QP Tool CA\n");
  // The same certificate again, now as DER: kept once.
  ASSERT_EQ(RunCertStore({"add", ToDer(pem)}, &out), 0) << out;
  // The thumbprint is the same for PEM and DER, so the tool recognises the certificate and still
  // exits with 0.
  EXPECT_EQ(out, "already in CurrentUser\\Root  " + hex + " CN=QP Tool CA\n");
  // The thumbprint as openssl prints it: upper case with colons.
  ASSERT_EQ(RunCertStore({"remove", thumb}, &out), 0) << out;
  EXPECT_EQ(out, "removed CurrentUser\\Root  " + hex + " CN=QP Tool CA\n");
  EXPECT_EQ(List(), "");
}

TEST_F(CertStoreTool, AddsEveryCertificateOfABundleToTheNamedStore) {
  std::string a, b;
  std::string bundle = work_.file("bundle.pem");
  // PEM blocks can simply be joined, so one file carries both certificates.
  WriteFile(bundle, ReadFile(MakeCa("First CA", &a)) + ReadFile(MakeCa("Second CA", &b)));
  std::string out;
  ASSERT_EQ(RunCertStore({"--location", "LocalMachine", "--store", "CA", "add", bundle}, &out), 0) << out;
  EXPECT_TRUE(fs::exists(StoreFolder("LocalMachine", "CA") + "/" + Plain(a) + ".cer"));
  EXPECT_TRUE(fs::exists(StoreFolder("LocalMachine", "CA") + "/" + Plain(b) + ".cer"));
  // Location and store are named in lower case here and must still lead to the folders written
  // above.
  std::string listed = List({"--location", "localmachine", "--store", "ca"});
  EXPECT_NE(listed.find(Plain(a) + "  CN=First CA\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find(Plain(b) + "  CN=Second CA\n"), std::string::npos) << listed;
  EXPECT_EQ(List(), "") << "the user's Root store is another store";
}

TEST_F(CertStoreTool, RefusesWhatItCannotDo) {
  // The first file has the PEM markers around text that is not base64; the second has no markers
  // at all. They reach different messages.
  WriteFile(work_.file("garbage.pem"), "-----BEGIN CERTIFICATE-----\n!!!\n-----END CERTIFICATE-----\n");
  WriteFile(work_.file("garbage.der"), "not a certificate");
  // Status 2 goes with a command line that is wrong in itself, status 1 with a command that was
  // understood but failed. The text need only occur somewhere in the output. Forty zeros pass as a
  // thumbprint by form, so that case gets as far as the search in the store.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* text;
  } cases[] = {
      {{"add", work_.file("missing.pem")}, 1, "cannot read"},
      {{"add", work_.file("garbage.pem")}, 1, "not base64"},
      {{"add", work_.file("garbage.der")}, 1, "holds no certificate that can be read"},
      {{"remove", "not-hex"}, 1, "is not a SHA-1 thumbprint"},
      {{"remove", std::string(40, '0')}, 1, "no certificate 0000"},
      {{"--location", "Elsewhere", "list"}, 2, "--location is CurrentUser or LocalMachine"},
      {{"--store", "../x", "list"}, 1, "cannot open CurrentUser\\../x"},
      {{"frobnicate"}, 2, "unknown command"},
      {{}, 2, "no command"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunCertStore(c.args, &out), c.status) << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
}

}  // namespace
