// Hexadecimal digests, HMAC-MD5, BytesToHex and the version test.
#include "base/hashing.h"

#include <gtest/gtest.h>

#include "tests/platform/crypt/crypt_test_util.h"

namespace {

using qp::test::ToHex;

TEST(Hashing, HashHexVectors) {
  const struct {
    const char* text;
    // TRUE selects MD5 with 32 hex digits, FALSE selects SHA-1 with 40.
    BOOL md5;
    const char* hex;
  } cases[] = {
      {"abc", TRUE, "900150983cd24fb0d6963f7d28e17f72"},
      {"abc", FALSE, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", TRUE, "d41d8cd98f00b204e9800998ecf8427e"},
      {"message digest", TRUE, "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", FALSE,
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      // APOP (RFC 1939): the timestamp and the secret
      {"<1896.697170952@dbc.mtview.ca.us>tanstaaf", TRUE, "c4c9334bac560ecc979e58001b3e22fb"},
  };
  for (const auto& c : cases) {
    char out[64];
    // The filler makes a missing terminator visible: without one, the comparison below would read
    // on into the x characters.
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(HashHex(c.text, c.md5, out), TRUE);
    EXPECT_STREQ(out, c.hex) << c.text;
  }
  // The output buffer is optional here, and the call still reports success without one.
  EXPECT_EQ(HashHex("abc", TRUE, nullptr), TRUE);
}

TEST(Hashing, HmacMd5Rfc2202) {
  std::vector<qp::test::HmacVector> cases = qp::test::HmacMd5Rfc2202();
  // RFC 2195, the CRAM-MD5 example
  cases.push_back({"tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>",
                   "b913a602c7eda7a495b4e6e7334d3890"});
  for (const auto& c : cases) {
    BYTE out[16];
    // The message goes in with its length, the key as terminated text, so a key with a zero byte
    // could not be passed this way.
    ASSERT_EQ(HmacMd5(reinterpret_cast<const BYTE*>(c.data.data()),
                      static_cast<DWORD>(c.data.size()), c.key.c_str(), out),
              TRUE);
    EXPECT_EQ(ToHex(out, 16), c.digest) << c.data;
  }
}

TEST(Hashing, HmacMd5ReportsFailure) {
  // A digest that could not be made is never handed out as a result.
  EXPECT_EQ(HmacMd5(reinterpret_cast<const BYTE*>("m"), 1, "k", nullptr), FALSE);
  BYTE out[16] = {};
  // A null message is refused when its length is 4 but accepted further down when the length is 0.
  EXPECT_EQ(HmacMd5(nullptr, 4, "k", out), FALSE);
  EXPECT_EQ(ToHex(out, 16), std::string(32, '0'));
  EXPECT_EQ(HmacMd5(nullptr, 0, nullptr, out), TRUE);  // empty key, empty message
  EXPECT_EQ(ToHex(out, 16), "74e6f7298a9c2d168935f58c001bad88");
}

TEST(Hashing, Md5OfTwoBuffers) {
  BYTE out[16];
  // The digest equals that of "abc" in the table above, so the two buffers are hashed as one run
  // of bytes with nothing between them.
  ASSERT_EQ(Md5OfTwoBuffers(reinterpret_cast<const BYTE*>("a"), 1,
                            reinterpret_cast<const BYTE*>("bc"), 2, out),
            TRUE);
  EXPECT_EQ(ToHex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
  // A length of -1 leaves the second buffer out: "zzz" adds nothing and the digest is still that
  // of "abc".
  ASSERT_EQ(Md5OfTwoBuffers(reinterpret_cast<const BYTE*>("abc"), 3,
                            reinterpret_cast<const BYTE*>("zzz"), -1, out),
            TRUE);
  EXPECT_EQ(ToHex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Hashing, BytesToHexAnyCount) {
  const BYTE bytes[] = {0x00, 0x0A, 0xFF};
  char out[8];
  EXPECT_EQ(BytesToHex(bytes, 3, out), "000aff");
  EXPECT_STREQ(out, "000aff");
  EXPECT_EQ(BytesToHex(bytes, 0, out), "");
  EXPECT_STREQ(out, "");
  // A negative count gives an empty string, just as zero does, and the output buffer may be left
  // out.
  EXPECT_EQ(BytesToHex(bytes, -1), "");
  std::vector<BYTE> many(300);
  // The cast wraps after 255, so the 300 bytes cover each byte value and then repeat 0 to 43.
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<BYTE>(i);
  // Two digits for each of 300 bytes plus the terminator make 601 characters.
  std::vector<char> big(601, 'x');
  const std::string text = BytesToHex(many.data(), 300, big.data());
  EXPECT_EQ(text, ToHex(many.data(), 300));
  EXPECT_EQ(std::string(big.data()), text);
}

TEST(Hashing, VersionTestAndProviderName) {
  const struct {
    WORD major, minor, sp;
    bool result;
  } cases[] = {{5, 2, 2, true},  {6, 1, 0, true},   {10, 0, 0, true},
               {10, 0, 1, false}, {10, 1, 0, false}, {11, 0, 0, false}};
  for (const auto& c : cases) {
    // Major decides first, then minor, then service pack: 6.1 passes although its minor is above
    // 0, while 10.0 with service pack 1 fails, so the version compared against is 10.0 without a
    // service pack.
    EXPECT_EQ(IsWindowsVersionOrGreater(c.major, c.minor, c.sp), c.result) << c.major << "." << c.minor;
  }
  EXPECT_STREQ(AesProviderName(), "Microsoft Enhanced RSA and AES Cryptographic Provider");
}

}  // namespace
