// Certificate contexts, their ids and names, cross-checked with certificates
// made by openssl; system stores under the platform home and memory stores.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/cert_native.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/x500_name.h"
#include "platform/crypt/x500_name_native.h"
#include "platform/registry/registry.h"
#include "platform/sys/lasterror.h"
#include "tests/support/test_support.h"

namespace {

using namespace qp::crypt;
using qp::test::RunProgram;
using qp::test::U16;
using qp::test::U8;

// Runs the program and returns its output without trailing line ends, so that it can be compared
// whole. A non-zero exit fails the test but does not stop it. argv needs at least two elements,
// because the failure message reads argv[1].
std::string Openssl(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(RunProgram(argv, "", &out), 0) << argv[0] << " " << argv[1];
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A self-signed certificate (DER) and its key (PKCS #8 PEM) made by openssl.
struct Made {
  std::string der, keyPem, derPath, keyPath;
};

Made MakeCert(const qp::test::TempDir& dir, const std::string& name, const std::string& subject) {
  Made m;
  m.derPath = dir.file(name + ".cer");
  m.keyPath = dir.file(name + ".key");
  // -nodes leaves the key unencrypted, so keyPem can be put beside a certificate in a store and
  // read without a password.
  Openssl({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m.keyPath, "-out", m.derPath,
       "-outform", "DER", "-days", "2", "-subj", subject});
  m.der = qp::test::ReadFile(m.derPath);
  m.keyPem = qp::test::ReadFile(m.keyPath);
  return m;
}

// The caller owns the returned context and hands it to a CertRef or releases it with CertFree.
// Bytes that are no certificate give null.
CertContext* FromDer(const std::string& der) {
  return CertCreateFromDer(reinterpret_cast<const BYTE*>(der.data()), der.size());
}

// Lower-case digits, two to a byte, to match what OpensslHex returns. The buffer has room for the
// two digits and the terminating zero.
std::string Hex(const std::vector<BYTE>& bytes) {
  std::string out;
  char two[3];
  for (BYTE b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// What openssl prints after "name=", lower-cased and without colons.
std::string OpensslHex(const std::string& path, const char* option, const char* digest = nullptr) {
  std::vector<std::string> argv = {"openssl", "x509", "-inform", "DER", "-in", path, "-noout", option};
  if (digest) argv.push_back(digest);
  std::string out = Openssl(argv), hex;
  // A line such as "sha1 Fingerprint=AB:CD" becomes "abcd". Without a '=' find gives npos, and
  // npos + 1 wraps to 0, so the whole text is kept.
  for (char c : out.substr(out.find('=') + 1))
    if (c != ':') hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

TEST(CertContext, ThumbprintsSerialAndSubjectMatchOpenssl) {
  qp::test::TempDir dir;
  Made m = MakeCert(dir, "a", "/C=DE/ST=Bavaria/L=Munich/O=Example Org/OU=Mail/CN=Alice Example/emailAddress=alice@example.com");
  CertRef ctx(FromDer(m.der));
  ASSERT_TRUE(ctx);
  std::vector<BYTE> sha1, sha256;
  ASSERT_TRUE(CertThumbprint(ctx.Get(), CALG_SHA1, &sha1));
  ASSERT_TRUE(CertThumbprint(ctx.Get(), CALG_SHA_256, &sha256));
  EXPECT_EQ(Hex(sha1), OpensslHex(m.derPath, "-fingerprint", "-sha1"));
  EXPECT_EQ(Hex(sha256), OpensslHex(m.derPath, "-fingerprint", "-sha256"));
  std::vector<BYTE> serial = CertSerialLittleEndian(ctx.Get());
  // The serial is held with its lowest byte first while openssl prints the highest first, so it is
  // reversed before the comparison.
  EXPECT_EQ(Hex(std::vector<BYTE>(serial.rbegin(), serial.rend())), OpensslHex(m.derPath, "-serial"));

  // openssl in RFC 2253 order (most significant last) with ", " between.
  std::string theirs = Openssl({"openssl", "x509", "-inform", "DER", "-in", m.derPath, "-noout", "-subject",
                            "-nameopt", "RFC2253,sep_comma_plus_space"});
  theirs = theirs.substr(theirs.find('=') + 1);
  // Two labels differ between openssl and CertSubjectText: ST is written S, and emailAddress is
  // written E. Both must occur in the subject, since replace throws when find returns npos.
  for (auto [from, to] : {std::pair{"ST=", "S="}, std::pair{"emailAddress=", "E="}})
    theirs.replace(theirs.find(from), std::strlen(from), to);
  EXPECT_EQ(U8(CertSubjectText(ctx.Get())), theirs);
  EXPECT_EQ(U8(CertSubjectText(ctx.Get())),
            "E=alice@example.com, CN=Alice Example, OU=Mail, O=Example Org, L=Munich, S=Bavaria, C=DE");
  // A self-signed certificate names itself as issuer, so both texts must be equal.
  EXPECT_EQ(CertIssuerText(ctx.Get()), CertSubjectText(ctx.Get()));
  EXPECT_FALSE(CertThumbprint(ctx.Get(), 0x8003, &sha1));
  EXPECT_EQ(qp::sys::GetLastError(), NTE_BAD_ALGID);
}

TEST(CertContext, NamesQuoteSeparatorsAndJoinMultiValuedRdns) {
  qp::test::TempDir dir;
  Made m = MakeCert(dir, "q", "/O=Smith, Jones \"Ltd\"/CN=Bob+OU=Ops");
  CertRef ctx(FromDer(m.der));
  ASSERT_TRUE(ctx);
  // The last RDN comes first. A value with a comma or a quote is put in quotes and its own quotes
  // are doubled, and the attributes of one multi-valued RDN are joined by " + " instead of a
  // comma.
  EXPECT_EQ(U8(CertSubjectText(ctx.Get())), "CN=Bob + OU=Ops, O=\"Smith, Jones \"\"Ltd\"\"\"");
  // The simple text leaves out the labels but keeps the order, the joining and the quoting.
  EXPECT_EQ(U8(X500SimpleText(X509_get_subject_name(CertX509(ctx.Get())))),
            "Bob + Ops, \"Smith, Jones \"\"Ltd\"\"\"");
}

TEST(CertContext, BadBytesAreRefused) {
  const BYTE junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  // No input at all and bytes that form no certificate are refused with the same error.
  for (size_t size : {size_t{0}, sizeof junk}) {
    EXPECT_EQ(CertCreateFromDer(size ? junk : nullptr, size), nullptr);
    EXPECT_EQ(qp::sys::GetLastError(), CRYPT_E_ASN1_BADTAG);
  }
}

// Ids name live contexts only: a freed context's id, 0 and numbers that
// look like addresses are unknown (87).
TEST(CertContext, IdsNameLiveContextsOnly) {
  qp::test::TempDir dir;
  Made m = MakeCert(dir, "i", "/CN=Ids");
  CertContext* ctx = FromDer(m.der);
  ASSERT_NE(ctx, nullptr);
  uint64_t id = CertId(ctx);
  EXPECT_NE(id, 0u);
  // The lookup returns the same object with a reference of its own, which has to be freed
  // separately.
  CertContext* again = CertFromId(id);
  EXPECT_EQ(again, ctx);
  // There are now three references: ctx, again and dup. Two are freed next, and the context with
  // its id must survive until dup goes as well.
  CertContext* dup = CertDuplicate(ctx);
  CertFree(again);
  CertFree(ctx);
  EXPECT_EQ(CertId(dup), id) << "still live through the duplicate";
  CertFree(dup);
  for (uint64_t unknown : {id, uint64_t{0}, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(dup)), ~uint64_t{0}}) {
    // Cleared on each pass, so that the error seen below comes from this lookup and not from the
    // one before.
    qp::sys::SetLastError(0);
    EXPECT_EQ(CertFromId(unknown), nullptr);
    EXPECT_EQ(qp::sys::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  CertRef next(FromDer(m.der));
  EXPECT_GT(CertId(next.Get()), id) << "ids are not reused";
}

TEST(CertContext, LowSerialBytesComeFirst) {
  qp::test::TempDir dir;
  std::string der = dir.file("s.cer");
  Openssl({"openssl", "req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", dir.file("s.key"), "-out", der,
       "-outform", "DER", "-subj", "/CN=Serial", "-set_serial", "0x010203"});
  CertRef ctx(FromDer(qp::test::ReadFile(der)));
  ASSERT_TRUE(ctx);
  // The serial 0x010203 has 0x03 as its lowest byte, so that byte leads. A palindromic or one-byte
  // serial would not show the order.
  EXPECT_EQ(CertSerialLittleEndian(ctx.Get()), (std::vector<BYTE>{0x03, 0x02, 0x01}));
}

// ---- stores ----

constexpr DWORD kUser = CERT_SYSTEM_STORE_CURRENT_USER;

// The path where a system store keeps its files. The name must be spelled as it was when the store
// was created, because the file system compares case.
std::string StoreFolder(const char* location, const char* name) {
  return qp::platform::PlatformHome() + "/certs/" + location + "/" + name;
}

TEST(CertStore, SystemStoresAreOpenedExistingOnlyAndKeepWhatIsAdded) {
  qp::test::TempDir dir;
  Made a = MakeCert(dir, "a", "/O=Org/CN=Alice Store");
  Made b = MakeCert(dir, "b", "/O=Org/CN=Bob Store");
  // Nothing has created this store yet, and the flag forbids creating it, so the open fails. This
  // needs a platform home without a MY store.
  EXPECT_EQ(CertOpenSystemStore(kUser | CERT_STORE_OPEN_EXISTING_FLAG, u"MY"), nullptr);
  EXPECT_EQ(qp::sys::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  {
    // Without the existing-only flag the open creates the store. The inner scope closes it again,
    // so the checks further down work through a new handle.
    StoreRef created(CertOpenSystemStore(kUser, u"My"));
    ASSERT_TRUE(created);
    CertRef ca(FromDer(a.der)), cb(FromDer(b.der));
    // Replacing also adds when there is nothing to replace. The second replace of the same
    // certificate leaves one copy, and adding it as new fails, so the count stays at two.
    EXPECT_TRUE(CertAddToStore(created.Get(), ca.Get(), CERT_STORE_ADD_REPLACE_EXISTING));
    EXPECT_TRUE(CertAddToStore(created.Get(), cb.Get(), CERT_STORE_ADD_NEW));
    EXPECT_TRUE(CertAddToStore(created.Get(), ca.Get(), CERT_STORE_ADD_REPLACE_EXISTING));
    EXPECT_FALSE(CertAddToStore(created.Get(), ca.Get(), CERT_STORE_ADD_NEW));
    EXPECT_EQ(qp::sys::GetLastError(), CRYPT_E_EXISTS);
    EXPECT_EQ(CertStoreCount(created.Get()), 2u);
  }
  struct stat st {};
  // The folder keeps the spelling "My" from its creation, although the store is opened as "MY"
  // before and after.
  ASSERT_EQ(stat(StoreFolder("CurrentUser", "My").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  StoreRef store(CertOpenSystemStore(kUser | CERT_STORE_OPEN_EXISTING_FLAG, u"MY"));
  ASSERT_TRUE(store) << "names compare without regard to case";
  EXPECT_EQ(CertStoreCount(store.Get()), 2u);
  // The search finds part of a value and ignores case: "bob sto" matches "Bob Store". Labels such
  // as "CN=" are not searched.
  CertRef bob(CertFindBySubject(store.Get(), u"bob sto"));
  ASSERT_TRUE(bob);
  EXPECT_EQ(CertDer(bob.Get()), std::vector<BYTE>(b.der.begin(), b.der.end()));
  EXPECT_EQ(CertFindBySubject(store.Get(), u"CN="), nullptr) << "values only";
  EXPECT_EQ(qp::sys::GetLastError(), CRYPT_E_NOT_FOUND);
  CertRef ca(FromDer(a.der));
  // Issuer and serial are both needed for a match. The right issuer with another serial finds
  // nothing, as the last lookup of this group shows.
  CertRef alice(CertFindByIssuerSerial(store.Get(), CertIssuerDer(ca.Get()), CertSerialLittleEndian(ca.Get())));
  ASSERT_TRUE(alice);
  EXPECT_TRUE(CertSameCertificate(alice.Get(), ca.Get()));
  EXPECT_EQ(CertFindByIssuerSerial(store.Get(), CertIssuerDer(ca.Get()), {0x01}), nullptr);

  StoreRef machine(CertOpenSystemStore(CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_OPEN_EXISTING_FLAG, u"MY"));
  EXPECT_FALSE(machine) << "locations are separate";
}

TEST(CertStore, NamesAndLocationsThatCannotBeAFolderAreRefused) {
  for (const char16_t* name : {u"", u".", u"..", u"a/b", u"..\\x", u"../My"}) {
    EXPECT_EQ(CertOpenSystemStore(kUser, name), nullptr) << U8(name);
    EXPECT_EQ(qp::sys::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << U8(name);
  }
  // The explicit length of 4 keeps the part after the zero. Built from the literal alone, the
  // string would end at the zero and be the valid name "My".
  std::u16string withNul(u"My\0x", 4);
  EXPECT_EQ(CertOpenSystemStore(kUser, withNul), nullptr);
  for (DWORD location : {0x0u, 0x30000u, 0x40000u}) {
    EXPECT_EQ(CertOpenSystemStore(location, u"My"), nullptr);
    EXPECT_EQ(qp::sys::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // From the folder certs/CurrentUser the name "../My" would lead to certs/My, so nothing may
  // exist there.
  EXPECT_FALSE(std::filesystem::exists(qp::platform::PlatformHome() + "/certs/My"));
}

TEST(CertStore, ReadOnlyStoresRefuseAdds) {
  qp::test::TempDir dir;
  Made a = MakeCert(dir, "a", "/CN=Read Only");
  // The temporary creates the store and closes it at once. Without it the existing-only open below
  // would find nothing.
  StoreRef(CertOpenSystemStore(kUser, u"Root"));
  StoreRef store(CertOpenSystemStore(kUser | CERT_STORE_OPEN_EXISTING_FLAG | CERT_STORE_READONLY_FLAG, u"Root"));
  ASSERT_TRUE(store);
  CertRef ctx(FromDer(a.der));
  EXPECT_FALSE(CertAddToStore(store.Get(), ctx.Get(), CERT_STORE_ADD_REPLACE_EXISTING));
  EXPECT_EQ(qp::sys::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Root may write anywhere, so the test gives this process (its own) to an
// unprivileged account first, the platform home with it.
void BecomeUnprivileged() {
  // Permission bits already bind any other account, so there is nothing to change.
  if (geteuid() != 0) return;
  std::string home = qp::platform::PlatformHome();
  // Ownership has to change while the process is still root. lchown acts on a symbolic link itself
  // and not on its target.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
    ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(lchown(home.c_str(), 65534, 65534), 0);
  // The group goes first, because a process that has given up root may no longer change it. All
  // three ids are set, so root cannot be regained and later tests in this process run unprivileged
  // too.
  ASSERT_EQ(setresgid(65534, 65534, 65534), 0);
  ASSERT_EQ(setresuid(65534, 65534, 65534), 0);
  prctl(PR_SET_DUMPABLE, 1);  // the leak checker inspects the process at exit
}

TEST(CertStore, UnwritableStoresOpenOnlyReadOnly) {
  StoreRef(CertOpenSystemStore(kUser, u"Shared"));
  std::string folder = StoreFolder("CurrentUser", "Shared");
  BecomeUnprivileged();
  // 0500 lets the owner list and enter the folder but not create files in it. The process may set
  // this because the folder now belongs to its account.
  ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
  EXPECT_EQ(CertOpenSystemStore(kUser | CERT_STORE_OPEN_EXISTING_FLAG, u"Shared"), nullptr);
  EXPECT_EQ(qp::sys::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  StoreRef store(CertOpenSystemStore(kUser | CERT_STORE_OPEN_EXISTING_FLAG | CERT_STORE_READONLY_FLAG, u"Shared"));
  EXPECT_TRUE(store);
  // Write permission comes back, since files in a 0500 folder could not be removed by its owner.
  chmod(folder.c_str(), 0700);
}

// A key placed beside a certificate is used only while owner-only; the
// certificate itself loads either way.
TEST(CertStore, PlacedKeyFilesMustBeOwnerOnly) {
  qp::test::TempDir dir;
  Made a = MakeCert(dir, "a", "/CN=Placed Key");
  StoreRef(CertOpenSystemStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, u"My"));
  CertRef ctx(FromDer(a.der));
  std::vector<BYTE> sha1;
  ASSERT_TRUE(CertThumbprint(ctx.Get(), CALG_SHA1, &sha1));
  // Files in a store are named by the SHA-1 thumbprint in lower-case hex, and a key shares the
  // stem of its certificate. Both are written directly here, without going through CertAddToStore.
  std::string stem = StoreFolder("LocalMachine", "My") + "/" + Hex(sha1);
  qp::test::WriteFile(stem + ".cer", a.der);
  qp::test::WriteFile(stem + ".key", a.keyPem);
  for (mode_t mode : {0644, 0640, 0604, 0600, 0400}) {
    ASSERT_EQ(chmod((stem + ".key").c_str(), mode), 0);
    // Opened anew for each mode, so that the key is judged by the mode just set.
    StoreRef store(CertOpenSystemStore(CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_OPEN_EXISTING_FLAG, u"MY"));
    ASSERT_EQ(CertStoreCount(store.Get()), 1u);
    CertRef held(CertStoreAt(store.Get(), 0));
    DWORD keyType = 0;
    bool exportable = false;
    EVP_PKEY* key = CertAcquirePrivateKey(held.Get(), &keyType, &exportable);
    // The mask covers the group and other bits: 0640 & 077 is 040, so the key is refused, while
    // 0400 & 077 is 0 and the key is used.
    bool ownerOnly = (mode & 077) == 0;
    EXPECT_EQ(key != nullptr, ownerOnly) << std::oct << mode;
    if (!ownerOnly) {
      EXPECT_EQ(qp::sys::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    if (key) {
      // The key must belong to this certificate. X509_get0_pubkey lends its result, so only the
      // acquired key is freed.
      EXPECT_EQ(EVP_PKEY_eq(key, X509_get0_pubkey(CertX509(held.Get()))), 1);
    }
    // Freeing null is allowed, so this also runs for the refused modes.
    EVP_PKEY_free(key);
  }
}

TEST(CertStore, MemoryStoresKeepContextsAndTheirKeyProperty) {
  qp::test::TempDir dir;
  Made a = MakeCert(dir, "a", "/CN=Memory");
  CertRef ctx(FromDer(a.der));
  KeyProvInfo info;
  info.containerName = u"box";
  info.providerName = u"Microsoft Enhanced Cryptographic Provider v1.0";
  info.provType = 1;
  // Set before the context is added, so that the stores receive the property together with the
  // certificate.
  CertSetKeyProvInfo(ctx.Get(), info);
  StoreRef mem(CertOpenMemoryStore());
  EXPECT_NE(CertStoreId(mem.Get()), 0u);
  ASSERT_TRUE(CertAddToStore(mem.Get(), ctx.Get(), CERT_STORE_ADD_ALWAYS));
  CertRef copy(CertStoreAt(mem.Get(), 0));
  KeyProvInfo got;
  ASSERT_TRUE(CertGetKeyProvInfo(copy.Get(), &got));
  EXPECT_EQ(got.containerName, u"box");
  // An index equal to the count gives null, which lets a caller walk a store until null.
  EXPECT_EQ(CertStoreAt(mem.Get(), 1), nullptr);

  // The property goes to a system store's folder and comes back.
  StoreRef(CertOpenSystemStore(kUser, u"Props"));
  {
    // The scope closes this handle, so the property read below comes through a second open of the
    // store.
    StoreRef sys(CertOpenSystemStore(kUser | CERT_STORE_OPEN_EXISTING_FLAG, u"Props"));
    ASSERT_TRUE(CertAddToStore(sys.Get(), ctx.Get(), CERT_STORE_ADD_REPLACE_EXISTING));
  }
  StoreRef sys(CertOpenSystemStore(kUser | CERT_STORE_OPEN_EXISTING_FLAG, u"Props"));
  CertRef back(CertStoreAt(sys.Get(), 0));
  ASSERT_TRUE(back);
  ASSERT_TRUE(CertGetKeyProvInfo(back.Get(), &got));
  EXPECT_EQ(got.containerName, u"box");
  EXPECT_EQ(got.provType, 1u);
  // The test never set keySpec, and AT_KEYEXCHANGE is what comes back for it.
  EXPECT_EQ(got.keySpec, AT_KEYEXCHANGE);
  DWORD keyType = 0;
  // The property only names a container and does not create one. "box" does not exist, so no key
  // can be acquired.
  EXPECT_EQ(CertAcquirePrivateKey(back.Get(), &keyType, nullptr), nullptr) << "no such container";
}

}  // namespace
