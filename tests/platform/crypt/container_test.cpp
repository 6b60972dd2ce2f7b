// Providers and key containers: acquire rules, persistence in owner-only
// files, the exportable flag, deleting key sets, and the bounded file read.
#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/crypt/file_read.h"
#include "platform/crypt/key_blob.h"
#include "platform/crypt/key_container.h"
#include "platform/crypt/pem_decode.h"
#include "platform/crypt/rsa_key_native.h"
#include "platform/registry/registry.h"
#include "platform/sys/lasterror.h"
#include "tests/platform/crypt/crypt_test_util.h"

namespace qp::crypt {
namespace {

// Makes an RSA key with openssl and decodes the PEM text. The caller frees the result with
// EVP_PKEY_free. The size is part of the file name, so keys of different sizes can share one
// folder.
EVP_PKEY* NewKey(const test::TempDir& dir, const char* bits = "1024") {
  const std::string path = dir.file(std::string("k") + bits + ".pem");
  test::OpenSsl({"genrsa", "-out", path, bits});
  const std::string pem = test::ReadFile(path);
  return DecodeRsaPrivateKey(reinterpret_cast<const BYTE*>(pem.data()), pem.size());
}

std::string KeySetDir(const char* kind) {
  return platform::PlatformHome() + "/certs/keys/" + kind;
}

// The listing opens a descriptor of its own and counts it too, so the result only has meaning when
// compared with another call.
int OpenFdCount() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// With CRYPT_VERIFYCONTEXT no container is used: null succeeds and "named" gives NTE_BAD_FLAGS.
// Without it a container is required, so null and "" give NTE_BAD_KEYSET_PARAM, and a name that
// does not exist gives NTE_BAD_KEYSET.
TEST(Provider, AcquireRules) {
  const struct {
    const char* container;
    // Null or "" leaves the choice to the type. A known name with the wrong type and an unknown
    // name fail with different errors.
    const char* name;
    DWORD type;
    DWORD flags;
    DWORD error;  // 0: succeeds
  } cases[] = {
      {nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
      {nullptr, "", PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET, 0},
      {nullptr, kAesProviderName, PROV_RSA_AES, CRYPT_VERIFYCONTEXT, 0},
      {nullptr, "microsoft enhanced rsa and aes cryptographic provider (prototype)", PROV_RSA_AES,
       CRYPT_VERIFYCONTEXT, 0},
      {nullptr, kEnhancedProviderName, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
      {nullptr, kAesProviderName, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_PROV_TYPE_NO_MATCH},
      {nullptr, "No Such Provider", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_KEYSET_NOT_DEF},
      {nullptr, nullptr, 13, CRYPT_VERIFYCONTEXT, NTE_PROV_TYPE_NOT_DEF},
      {"named", nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_BAD_FLAGS},
      {nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | 0x100, NTE_BAD_FLAGS},
      {nullptr, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET, NTE_BAD_FLAGS},
      {nullptr, nullptr, PROV_RSA_FULL, 0, NTE_BAD_KEYSET_PARAM},
      {"", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET, NTE_BAD_KEYSET_PARAM},
      {"missing", nullptr, PROV_RSA_FULL, 0, NTE_BAD_KEYSET},
  };
  for (const auto& c : cases) {
    // Neighbouring rows expect the same error, so a value left by the row before could hide a
    // missing one.
    sys::SetLastError(0);
    auto provider = Provider::Acquire(c.container, c.name, c.type, c.flags);
    EXPECT_EQ(provider != nullptr, c.error == 0) << (c.name ? c.name : "-") << " " << c.flags;
    if (c.error) {
      EXPECT_EQ(sys::GetLastError(), c.error) << (c.name ? c.name : "-");
    }
  }
}

TEST(Provider, HashesByType) {
  auto full = Provider::Acquire(nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
  auto aes = Provider::Acquire(nullptr, kAesProviderName, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
  ASSERT_TRUE(full && aes);
  EXPECT_TRUE(full->CreateHash(CALG_MD5));
  EXPECT_TRUE(full->CreateHash(CALG_SHA1));
  // The type decides which hashes are offered: SHA-256 is refused by PROV_RSA_FULL and accepted by
  // PROV_RSA_AES.
  EXPECT_FALSE(full->CreateHash(CALG_SHA_256));
  EXPECT_EQ(sys::GetLastError(), NTE_BAD_ALGID);
  EXPECT_TRUE(aes->CreateHash(CALG_SHA_256));
}

TEST(Provider, NamedContainerPersistsOwnerOnly) {
  test::TempDir dir;
  EVP_PKEY* key = NewKey(dir);
  ASSERT_TRUE(key);
  {
    auto created = Provider::Acquire("{A1}", kEnhancedProviderName, PROV_RSA_FULL, CRYPT_NEWKEYSET);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->Container(), "{A1}");
    // CRYPT_NEWKEYSET never opens or overwrites an existing container, even while another handle
    // has it open.
    EXPECT_FALSE(Provider::Acquire("{A1}", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_EQ(sys::GetLastError(), NTE_EXISTS);
    // The last argument makes the key not exportable. The flag must be stored with the key,
    // because the export is tried through another handle below.
    ASSERT_TRUE(created->ImportKey(qp::crypt::ShareEvpKey(key), AT_KEYEXCHANGE, false));
  }
  EVP_PKEY_free(key);

  // Another handle (any provider of the family) sees the key and its flag.
  auto opened = Provider::Acquire("{A1}", kAesProviderName, PROV_RSA_AES, 0);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->Key(AT_KEYEXCHANGE));
  EXPECT_FALSE(opened->Key(AT_SIGNATURE));
  EXPECT_EQ(sys::GetLastError(), NTE_NO_KEY);
  DWORD size = 0;
  // A null buffer only asks for the size, and even that is refused for a key that is not
  // exportable.
  EXPECT_FALSE(opened->ExportPrivateKeyBlob(AT_KEYEXCHANGE, nullptr, &size));
  EXPECT_EQ(sys::GetLastError(), NTE_BAD_KEY_STATE);

  // One file, owner-only, in the user's key sets; the machine's are apart.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(KeySetDir("user"))) {
    files.push_back(e.path());
  }
  ASSERT_EQ(files.size(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The same name with CRYPT_MACHINE_KEYSET is looked up among the machine's key sets, where it
  // was never created.
  EXPECT_FALSE(Provider::Acquire("{A1}", nullptr, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET));
  EXPECT_EQ(sys::GetLastError(), NTE_BAD_KEYSET);

  // A key file others may read is refused.
  chmod(files[0].c_str(), 0640);
  EXPECT_FALSE(Provider::Acquire("{A1}", nullptr, PROV_RSA_FULL, 0));
  EXPECT_EQ(sys::GetLastError(), 5u);
  chmod(files[0].c_str(), 0600);

  EXPECT_TRUE(Provider::DeleteKeySet("{A1}", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  EXPECT_FALSE(Provider::Acquire("{A1}", nullptr, PROV_RSA_FULL, 0));
  EXPECT_EQ(sys::GetLastError(), NTE_BAD_KEYSET);
  // The first delete removed the key set, so a second one fails like an open of a missing
  // container.
  EXPECT_FALSE(Provider::DeleteKeySet("{A1}", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  EXPECT_EQ(sys::GetLastError(), NTE_BAD_KEYSET);
}

TEST(Provider, ContainerNamesStayInsideTheKeySetFolder) {
  // Taken as a path from certs/keys/machine, this name would climb two levels and land in
  // certs/escape. It has to end up as one file in the machine folder instead.
  auto provider = Provider::Acquire("../../escape/x", nullptr, PROV_RSA_FULL,
                                    CRYPT_NEWKEYSET | CRYPT_MACHINE_KEYSET);
  ASSERT_TRUE(provider);
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator(KeySetDir("machine"))) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(std::filesystem::exists(platform::PlatformHome() + "/certs/escape"));
  EXPECT_TRUE(Provider::DeleteKeySet("../../escape/x", nullptr, PROV_RSA_FULL,
                                     CRYPT_DELETEKEYSET | CRYPT_MACHINE_KEYSET));
}

TEST(Provider, BlobRoundTripKeepsTheKey) {
  test::TempDir dir;
  EVP_PKEY* key = NewKey(dir);
  ASSERT_TRUE(key);
  auto first = Provider::Acquire(nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
  ASSERT_TRUE(first->ImportKey(qp::crypt::ShareEvpKey(key), AT_SIGNATURE, true));
  DWORD size = 0;
  // The null buffer makes this a size query, which fills in size for the allocation below.
  ASSERT_TRUE(first->ExportPrivateKeyBlob(AT_SIGNATURE, nullptr, &size));
  EXPECT_EQ(size, PrivateKeyBlobSize(1024));
  std::vector<BYTE> blob(size);
  // A separate variable, because size must still hold the full length for the export that
  // succeeds.
  DWORD small = size - 1;
  EXPECT_FALSE(first->ExportPrivateKeyBlob(AT_SIGNATURE, blob.data(), &small));
  EXPECT_EQ(sys::GetLastError(), ERROR_MORE_DATA);
  ASSERT_TRUE(first->ExportPrivateKeyBlob(AT_SIGNATURE, blob.data(), &size));
  EXPECT_EQ(blob[0], PRIVATEKEYBLOB);
  // The algorithm id is a little-endian DWORD at offset 4, so 0x2400 has its 0x24 in byte 5.
  EXPECT_EQ(blob[5], 0x24);  // CALG_RSA_SIGN for a signature key

  auto second = Provider::Acquire(nullptr, kAesProviderName, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
  // Flags of 0 lack the exportable flag, so the key arrives locked although the first provider
  // held it as exportable. The algorithm id in the blob puts it in the signature slot.
  ASSERT_TRUE(second->ImportPrivateKeyBlob(blob.data(), blob.size(), 0));
  EXPECT_EQ(EVP_PKEY_eq(qp::crypt::EvpKey(second->Key(AT_SIGNATURE)), key), 1);
  EXPECT_FALSE(second->Exportable(AT_SIGNATURE));

  // Damaged blobs are refused.
  std::vector<BYTE> bad = blob;
  // Byte 8 starts the magic of the RSA header, which follows the 8-byte blob header.
  bad[8] = 'X';
  EXPECT_FALSE(second->ImportPrivateKeyBlob(bad.data(), bad.size(), 0));
  EXPECT_EQ(sys::GetLastError(), NTE_BAD_DATA);
  EXPECT_FALSE(second->ImportPrivateKeyBlob(blob.data(), blob.size() - 1, 0));
  bad = blob;
  // The algorithm id becomes 0x2401, which names no RSA key, so the error differs from that for
  // damaged key data.
  bad[4] = 0x01;
  EXPECT_FALSE(second->ImportPrivateKeyBlob(bad.data(), bad.size(), 0));
  EXPECT_EQ(sys::GetLastError(), NTE_BAD_ALGID);
  EVP_PKEY_free(key);
}

TEST(FileRead, LimitsAndErrors) {
  test::TempDir dir;
  const std::string big = dir.file("big");
  {
    std::ofstream out(big);
  }
  // truncate extends the empty file to one byte above the limit without writing any data.
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kMaxReadFileSize) + 1), 0);
  const int before = OpenFdCount();
  std::string data;
  EXPECT_FALSE(ReadWholeFile(big, &data, false));
  EXPECT_EQ(sys::GetLastError(), ERROR_FILE_TOO_LARGE);
  EXPECT_FALSE(ReadWholeFile(dir.path(), &data, false));  // opens, but is no file
  EXPECT_FALSE(ReadWholeFile(dir.file("none"), &data, false));
  EXPECT_EQ(sys::GetLastError(), 2u);
  // All three failed reads must have closed whatever they opened.
  EXPECT_EQ(OpenFdCount(), before);

  // The limit itself is still allowed, so a file of exactly this size is read in full.
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kMaxReadFileSize)), 0);
  ASSERT_TRUE(ReadWholeFile(big, &data, false));
  EXPECT_EQ(data.size(), kMaxReadFileSize);
}

}  // namespace
}  // namespace qp::crypt
