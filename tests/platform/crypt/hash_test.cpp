// Digests and HMAC-MD5 of the crypto layer against the RFC test vectors and
// python's hashlib and hmac.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <thread>
#include <vector>

#include "platform/crypt/crypt_context.h"
#include "platform/crypt/hash.h"
#include "platform/crypt/hmac.h"
#include "platform/crypt/random.h"
#include "platform/sys/lasterror.h"
#include "tests/platform/crypt/crypt_test_util.h"

namespace qp::crypt {
namespace {

using test::FromHex;
using test::ToHex;

// The buffer fits the largest digest, and Digest reports the length it wrote, so the text has 32
// digits for MD5, 40 for SHA-1 and 64 for SHA-256.
std::string DigestHex(ALG_ID alg, const std::string& data) {
  BYTE value[kMaxHashSize];
  DWORD size = 0;
  EXPECT_TRUE(Digest(alg, data.data(), data.size(), value, &size));
  return ToHex(value, size);
}

std::string HmacHex(const std::string& key, const std::string& data) {
  BYTE value[16];
  EXPECT_TRUE(HmacMd5(key.data(), key.size(), data.data(), data.size(), value));
  return ToHex(value, 16);
}

TEST(Digest, RfcVectors) {
  // A long input runs through very many blocks, which the short vectors do not.
  const std::string million(1000000, 'a');
  const struct {
    ALG_ID alg;
    std::string data;
    const char* digest;
  } cases[] = {
      // RFC 1321 appendix A.5
      {CALG_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {CALG_MD5, "a", "0cc175b9c0f1b6a831c399e269772661"},
      {CALG_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {CALG_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {CALG_MD5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {CALG_MD5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {CALG_MD5,
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // RFC 3174 section 7.3
      {CALG_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {CALG_SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {CALG_SHA1, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // RFC 4231 uses SHA-256 over these; FIPS 180-2 gives the plain digests
      {CALG_SHA_256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {CALG_SHA_256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {CALG_SHA_256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // The data is cut to 20 characters to keep a failure with the million-letter input readable.
    EXPECT_EQ(DigestHex(c.alg, c.data), c.digest) << c.alg << " " << c.data.substr(0, 20);
  }
}

TEST(Digest, HmacMd5Rfc2202) {
  // The digests are full 16-byte values, also for the case whose text speaks of truncation.
  for (const auto& c : test::HmacMd5Rfc2202()) EXPECT_EQ(HmacHex(c.key, c.data), c.digest) << c.data;
}

TEST(Digest, MatchesPythonHashlib) {
  const auto rows = test::PythonRows("tests/platform/crypt/digest_crosscheck.py", {"40"});
  // The argument 40 yields 160 rows. A fixed count keeps an empty or shortened output from passing
  // unnoticed.
  ASSERT_EQ(rows.size(), 160u);
  for (const auto& row : rows) {
    // A row holds the algorithm, key, data and expected digest. Rows are split at blanks, so an
    // empty field has to be written as "-", which FromHex turns back into nothing.
    ASSERT_EQ(row.size(), 4u);
    const std::string data = FromHex(row[2]);
    if (row[0] == "hmacmd5") {
      EXPECT_EQ(HmacHex(FromHex(row[1]), data), row[3]) << row[2].size();
    } else {
      // Any name other than md5 and sha1 is taken as SHA-256.
      const ALG_ID alg = row[0] == "md5" ? CALG_MD5 : row[0] == "sha1" ? CALG_SHA1 : CALG_SHA_256;
      EXPECT_EQ(DigestHex(alg, data), row[3]) << row[0] << " " << data.size();
    }
  }
}

TEST(Digest, HashValueRules) {
  Hash hash;
  BYTE value[kMaxHashSize];
  DWORD size = 0;
  EXPECT_FALSE(hash.GetValue(value, &size));  // not created
  EXPECT_FALSE(hash.Create(0x8001));           // MD2 is not offered
  EXPECT_EQ(sys::GetLastError(), NTE_BAD_ALGID);
  ASSERT_TRUE(hash.Create(CALG_SHA_256));
  // Fed in two pieces, the data must give the digest of "abc".
  ASSERT_TRUE(hash.Update("ab", 2));
  ASSERT_TRUE(hash.Update("c", 1));
  ASSERT_TRUE(hash.GetValue(nullptr, &size));
  EXPECT_EQ(size, 32u);
  size = 31;
  // A buffer one byte short is refused, but size is set to the 32 bytes needed and the hash stays
  // readable. The next call relies on that size.
  EXPECT_FALSE(hash.GetValue(value, &size));
  EXPECT_EQ(sys::GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(size, 32u);
  ASSERT_TRUE(hash.GetValue(value, &size));
  EXPECT_EQ(ToHex(value, size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Finished: no more data, the same value again.
  EXPECT_FALSE(hash.Update("x", 1));
  EXPECT_EQ(sys::GetLastError(), NTE_BAD_HASH_STATE);
  BYTE again[kMaxHashSize];
  ASSERT_TRUE(hash.GetValue(again, &size));
  EXPECT_EQ(ToHex(again, size), ToHex(value, size));
}

TEST(Digest, HmacFailsWithoutOutput) {
  EXPECT_FALSE(HmacMd5("k", 1, "m", 1, nullptr));
  BYTE out[16] = {};
  // Null data with a length of 5 is an error, and the output must stay untouched: 16 zero bytes
  // read as 32 zeros.
  EXPECT_FALSE(HmacMd5("k", 1, nullptr, 5, out));
  EXPECT_EQ(ToHex(out, 16), std::string(32, '0'));
}

TEST(LibraryContext, PrivateSharedAndWithLegacyCiphers) {
  OSSL_LIB_CTX* ctx = LibraryContext();
  ASSERT_NE(ctx, nullptr);
  // The context is the library's own, so providers loaded into it do not change OpenSSL's global
  // default.
  EXPECT_NE(ctx, OSSL_LIB_CTX_get0_global_default());
  OSSL_LIB_CTX* seen[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes only its own array element, so no lock is needed, and the values are read
  // after all threads have been joined.
  for (auto& s : seen) threads.emplace_back([&s] { s = LibraryContext(); });
  for (auto& t : threads) t.join();
  for (OSSL_LIB_CTX* s : seen) EXPECT_EQ(s, ctx);
  // Legacy PFX files need RC2, which only the legacy provider has.
  EVP_CIPHER* rc2 = EVP_CIPHER_fetch(ctx, "RC2-CBC", nullptr);
  EXPECT_NE(rc2, nullptr);
  EVP_CIPHER_free(rc2);
}

TEST(Random, FillsAndDiffers) {
  BYTE a[32] = {}, b[32] = {};
  ASSERT_TRUE(RandomBytes(a, sizeof a));
  ASSERT_TRUE(RandomBytes(b, sizeof b));
  // Two draws of 32 random bytes are practically never equal, while two buffers left at zero would
  // be.
  EXPECT_NE(ToHex(a, 32), ToHex(b, 32));
  // A null pointer is accepted only when no bytes are requested.
  EXPECT_TRUE(RandomBytes(nullptr, 0));
  EXPECT_FALSE(RandomBytes(nullptr, 4));
}

}  // namespace
}  // namespace qp::crypt
