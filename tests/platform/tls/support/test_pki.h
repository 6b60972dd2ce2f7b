// Certificates for the TLS tests, made by the openssl program: a CA of the
// test and server certificates it signs (valid, expired, for another name,
// for another use), and the way a test trusts its CA: the CA goes into the
// current user's Root store of the test's own platform home.
#pragma once

#include <string>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "tests/support/test_support.h"

namespace qp::test {

inline std::string OpensslProgram() {
  for (const char* path : {"/usr/bin/openssl", "/usr/local/bin/openssl", "/bin/openssl"}) {
    if (ReadFile(path).size() > 0) return path;
  }
  return "openssl";
}

// Adds the certificate of a PEM file to the Root store of a location (the
// current user's unless told otherwise).
inline bool TrustInRootStore(const std::string& pemFile, DWORD location = crypt::CERT_SYSTEM_STORE_CURRENT_USER) {
  TempDir scratch("qp-trust");
  std::string der = scratch.file("ca.der");
  std::string out;
  if (RunProgram({OpensslProgram(), "x509", "-in", pemFile, "-outform", "DER", "-out", der}, "", &out) != 0)
    return false;
  std::string bytes = ReadFile(der);
  crypt::CertContext* cert = crypt::CertCreateFromDer(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  if (!cert) return false;
  crypt::StoreRef root(crypt::CertOpenSystemStore(location, u"Root"));
  bool added = root && crypt::CertAddToStore(root.Get(), cert, crypt::CERT_STORE_ADD_REPLACE_EXISTING);
  crypt::CertFree(cert);
  return added;
}

class TestPki {
 public:
  struct Leaf {
    std::string certificate;  // PEM: the leaf, then the CA
    std::string key;          // PEM
  };
  // What a server certificate says about itself.
  struct LeafOptions {
    std::string subjectAltName = "DNS:localhost,IP:127.0.0.1";
    std::string extendedKeyUsage = "serverAuth";
    bool expired = false;
  };

  TestPki() : dir_("qp-pki") {}

  // The CA ("ca.crt"); false with openssl's complaint in *error.
  bool MakeCa(std::string* error) {
    WriteFile(dir_.file("index.txt"), "");
    WriteFile(dir_.file("serial"), "1000\n");
    WriteFile(dir_.file("ca.cnf"),
              "[ca]\ndefault_ca = c\n[c]\ndatabase = " + dir_.file("index.txt") + "\nnew_certs_dir = " +
                  dir_.path() + "\nserial = " + dir_.file("serial") +
                  "\ndefault_md = sha256\npolicy = p\nunique_subject = no\n[p]\ncommonName = supplied\n");
    return Run({OpensslProgram(), "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", dir_.file("ca.key"), "-out", dir_.file("ca.crt"), "-days", "3", "-subj",
                "/CN=QP Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign"},
               error);
  }
  std::string CaCertificate() const { return dir_.file("ca.crt"); }

  // A server certificate signed by the CA, named name in the folder.
  bool MakeLeaf(const std::string& name, const LeafOptions& options, Leaf* leaf, std::string* error) {
    std::string base = dir_.file(name);
    WriteFile(base + ".ext", "subjectAltName=" + options.subjectAltName + "\nextendedKeyUsage=" +
                                 options.extendedKeyUsage + "\nbasicConstraints=CA:FALSE\n");
    if (!Run({OpensslProgram(), "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", base + ".key", "-out", base + ".csr", "-subj", "/CN=" + name},
             error))
      return false;
    std::vector<std::string> sign = {OpensslProgram(), "ca", "-batch", "-notext", "-config", dir_.file("ca.cnf"),
                                     "-cert", dir_.file("ca.crt"), "-keyfile", dir_.file("ca.key"), "-in",
                                     base + ".csr", "-out", base + ".crt", "-extfile", base + ".ext"};
    if (options.expired) {
      sign.insert(sign.end(), {"-startdate", "20200101000000Z", "-enddate", "20200201000000Z"});
    } else {
      sign.insert(sign.end(), {"-days", "2"});
    }
    if (!Run(sign, error)) return false;
    leaf->certificate = base + ".chain.pem";
    WriteFile(leaf->certificate, ReadFile(base + ".crt") + ReadFile(dir_.file("ca.crt")));
    leaf->key = base + ".key";
    return true;
  }

  const std::string& Directory() const { return dir_.path(); }

 private:
  static bool Run(const std::vector<std::string>& argv, std::string* error) {
    std::string out;
    if (RunProgram(argv, "", &out) == 0) return true;
    if (error) *error = "openssl " + argv[1] + " failed: " + out;
    return false;
  }

  TempDir dir_;
};

}  // namespace qp::test
