/*
 * Lists, adds and removes certificates of one system store, with each command opening the store
 * for itself and turning failures into a message and status 1. Adding goes through the certificate
 * layer, while removing deletes files in the store's folder and then opens the store again to see
 * whether the certificate is gone. Certificates are matched by their SHA-1 thumbprint in
 * lower-case hex, the form that both Thumbprint and NormalThumbprint produce.
 */
#include "tools/certstore/store_commands.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/store_internal.h"
#include "platform/crypt/x500_name.h"
#include "platform/sys/errortext.h"
#include "platform/sys/lasterror.h"
#include "tools/certstore/certificate_file.h"

namespace certstore {
namespace {

using namespace qp::crypt;

// The certificate layer frees a context on the last release.
struct ContextRef {
  // Owns one reference. Don't copy a ContextRef: both copies would release the same reference.
  CertContext* ctx;
  ~ContextRef() { CertFree(ctx); }
};

std::string Where(const StoreName& s) { return s.locationName + "\\" + s.name; }

int Fail(const std::string& what) {
  // Read the code before anything else, since a later call could replace the last error. For the
  // same reason callers go straight to Fail after the call that failed.
  DWORD code = qp::sys::GetLastError();
  std::string text = qp::sys::SystemErrorText(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::fprintf(stderr, "qp-certstore: %s: %s (error %lu)\n", what.c_str(), text.empty() ? "failed" : text.c_str(),
               static_cast<unsigned long>(code));
  return 1;
}

std::string Thumbprint(const CertContext* ctx) {
  std::vector<BYTE> sha1;
  // The empty text for a failure never equals the 40 digits Find looks for, so such a certificate
  // is passed over.
  if (!CertThumbprint(ctx, CALG_SHA1, &sha1)) return "";
  std::string hex;
  for (BYTE b : sha1) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

StoreRef Open(const StoreName& s, bool writing) {
  // A reader asks for an existing store and no write access. A writer sets neither flag, so a
  // store that does not exist yet is no error for it.
  DWORD flags = s.location | (writing ? 0 : CERT_STORE_OPEN_EXISTING_FLAG | CERT_STORE_READONLY_FLAG);
  return StoreRef(CertOpenSystemStore(flags, Utf8ToU16(s.name)));
}

// Lower-case hex digits only; empty when anything else is in the text.
std::string NormalThumbprint(const std::string& text) {
  std::string hex;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
    else if (c != ':' && c != ' ') return "";
  }
  // SHA-1 has 20 bytes, two digits each. "AB:CD" is reduced to "abcd" and then refused for its
  // length, so a shortened thumbprint can't select a certificate.
  return hex.size() == 40 ? hex : "";
}

// What a system store keeps of one certificate (cert_store.h).
bool RemoveFiles(const std::string& folder, const std::string& hex) {
  for (const char* ending : {".cer", ".keyprov", ".key"}) {
    std::string path = folder + "/" + hex + ending;
    // A file that isn't there is fine, as not every certificate has all three. Any other failure
    // stops the loop with the earlier files already gone, and errno is translated so that Fail can
    // report it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      qp::sys::SetLastError(qp::sys::ErrnoToWin32(errno));
      return false;
    }
  }
  return true;
}

// The subject of the certificate with this thumbprint, when the store has it.
bool Find(const CertStore* store, const std::string& hex, std::string* subject) {
  for (size_t i = 0; i < CertStoreCount(store); ++i) {
    ContextRef c{CertStoreAt(store, i)};
    if (Thumbprint(c.ctx) != hex) continue;
    *subject = U16ToUtf8(CertSubjectText(c.ctx));
    return true;
  }
  return false;
}

}  // namespace

int ListStore(const StoreName& s) {
  StoreRef store = Open(s, false);
  if (!store) {
    if (qp::sys::GetLastError() != ERROR_FILE_NOT_FOUND) return Fail("cannot open " + Where(s));
    return 0;  // a store never written holds nothing
  }
  for (size_t i = 0; i < CertStoreCount(store.Get()); ++i) {
    ContextRef c{CertStoreAt(store.Get(), i)};
    std::printf("%s  %s\n", Thumbprint(c.ctx).c_str(), U16ToUtf8(CertSubjectText(c.ctx)).c_str());
  }
  return 0;
}

int AddToStore(const StoreName& s, const std::string& file) {
  std::vector<Der> certificates;
  std::string error;
  // The whole file is decoded before the store is opened, so a bad PEM block leaves the store
  // untouched.
  if (!ReadCertificates(file, &certificates, &error)) {
    std::fprintf(stderr, "qp-certstore: %s\n", error.c_str());
    return 1;
  }
  StoreRef store = Open(s, true);
  if (!store) return Fail("cannot open " + Where(s));
  for (const Der& der : certificates) {
    ContextRef c{CertCreateFromDer(der.data(), der.size())};
    // There is no rollback: if the second of three certificates can't be parsed, the first stays
    // in the store and the command still returns 1.
    if (!c.ctx) return Fail(file + " holds no certificate that can be read");
    std::string subject = U16ToUtf8(CertSubjectText(c.ctx));
    bool added = CertAddToStore(store.Get(), c.ctx, CERT_STORE_ADD_NEW);
    // CERT_STORE_ADD_NEW refuses a duplicate with CRYPT_E_EXISTS. That counts as success here, so
    // adding the same bundle twice returns 0 both times.
    if (!added && qp::sys::GetLastError() != CRYPT_E_EXISTS) return Fail("cannot add " + subject + " to " + Where(s));
    std::printf("%s %s  %s %s\n", added ? "added" : "already in", Where(s).c_str(), Thumbprint(c.ctx).c_str(),
                subject.c_str());
  }
  return 0;
}

int RemoveFromStore(const StoreName& s, const std::string& thumbprint) {
  std::string hex = NormalThumbprint(thumbprint);
  if (hex.empty()) {
    std::fprintf(stderr, "qp-certstore: %s is not a SHA-1 thumbprint (40 hex digits)\n", thumbprint.c_str());
    return 1;
  }
  StoreRef store = Open(s, true);
  if (!store) return Fail("cannot open " + Where(s));
  std::string subject;
  if (!Find(store.Get(), hex, &subject)) {
    std::fprintf(stderr, "qp-certstore: no certificate %s in %s\n", hex.c_str(), Where(s).c_str());
    return 1;
  }
  if (!RemoveFiles(store.Get()->folder, hex)) return Fail("cannot remove " + hex + " from " + Where(s));
  // A copy placed under another file name would still be trusted.
  StoreRef after = Open(s, false);
  // The check needs a newly opened store because the files were deleted directly, not through the
  // one already open. Find compares computed thumbprints, not file names, which is how it notices
  // a copy under another name.
  if (after && Find(after.Get(), hex, &subject)) {
    std::fprintf(stderr, "qp-certstore: %s is still in %s (a file of %s not named %s.cer)\n", hex.c_str(),
                 Where(s).c_str(), store.Get()->folder.c_str(), hex.c_str());
    return 1;
  }
  std::printf("removed %s  %s %s\n", Where(s).c_str(), hex.c_str(), subject.c_str());
  return 0;
}

}  // namespace certstore
