// Base64Decode on odd inputs gives exactly what the plain decoder gave: the
// table holds the expected bytes, and each case is checked against the
// reference decoder too, so a case added later needs no hand-made answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "base/base64.h"
#include "tests/base/base64_reference.h"

namespace {

struct Decoded {
  bool ok = false;
  std::string bytes;
  bool terminated = true;
};

Decoded Decode(const std::string& text) {
  BYTE* bytes = nullptr;
  DWORD count = 7;
  Decoded out;
  out.ok = Base64Decode(text.c_str(), &bytes, &count);
  if (!out.ok) {
    out.terminated = count == 0 && bytes == nullptr;
    return out;
  }
  out.bytes.assign(reinterpret_cast<const char*>(bytes), count);
  out.terminated = bytes[count] == 0;
  std::free(bytes);
  return out;
}

struct Case {
  const char* text;
  bool ok;
  std::string bytes;
};

const Case kCases[] = {
    {"", false, ""},
    {"QQ", false, ""},
    {"QQ=", true, "A"},
    {"QUJD", true, "ABC"},
    {"QUI", true, "AB"},
    {"QUJDRA", true, "ABCD"},
    {"QQ==", true, "A"},
    {"QUI=", true, "AB"},
    {"QQ===", true, ""},
    {"====", true, ""},
    {"===", true, ""},
    {"QUJD====", true, "AB"},
    {"QUJDRA======", true, "ABC"},
    {"QQ==QQ==", true, std::string("A\0\0A", 4)},
    {"QU=D", true, std::string("A@\x03", 3)},
    {"QUJD\r\nREVG\r\n", true, "ABCDEF"},
    {"QU\r\nJD\nRE\rVG", true, "ABCDEF"},
    {"  QUJD \t REVG  ", true, "ABCDEF"},
    {"QUJD*&^%$REVG", true, "ABCDEF"},
    {"QUJD\x80\xff" "REVG", true, "ABCDEF"},
    {"QUJDREVG trailing!", true, std::string("ABCDEF\xb6\xb6\xa2\x96)\xe0", 12)},
    {"QUJDREVG=garbage", true, std::string("ABCDEF\x02\x06\xab\x6d\xa8\x1e", 12)},
    {"QUJDREVG\r\n-- \r\n", true, "ABCDEF"},
    {"!!!", false, ""},
    {"\r\n\r\n\r\n", false, ""},
    {"-_-_", false, ""},
    {"/+/+", true, "\xff\xef\xfe"},
    {"Zm9vYmFy", true, "foobar"},
    {"Zm9vYmE", true, "fooba"},
    {"Zm9vYg", true, "foob"},
    {"Z", false, ""},
    {"Zm9", true, std::string("fo", 2)},
    {"Z=m9v", true, std::string("d\x09\xbd", 3)},
};

// The decoder's result, bytes and terminating zero are the reference's.
testing::AssertionResult MatchesReference(const std::string& text) {
  const Decoded got = Decode(text);
  const qp::test::ReferenceBase64 reference = qp::test::ReferenceBase64Decode(text);
  if (got.ok != reference.ok || got.bytes != reference.bytes) return testing::AssertionFailure() << "differs";
  if (!got.terminated) return testing::AssertionFailure() << "not terminated";
  return testing::AssertionSuccess();
}

TEST(Base64DecodeTest, OddInputsDecodeAsBefore) {
  for (const Case& c : kCases) {
    const Decoded got = Decode(c.text);
    EXPECT_EQ(got.ok, c.ok) << c.text;
    EXPECT_EQ(got.bytes, c.bytes) << c.text;
    EXPECT_TRUE(MatchesReference(c.text)) << c.text;
  }
}

// Long texts go through the whole-group path; every kind of odd character
// is dropped in at random places so groups straddle them.
TEST(Base64DecodeTest, LongMixedTextsMatchTheReference) {
  static const char kPieces[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/\r\n \t=*\x80";
  std::mt19937 random(28);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const size_t size = random() % 3000;
    for (size_t i = 0; i < size; ++i) {
      // Mostly alphabet characters, as in real bodies.
      const size_t pick = random() % 100 < 90 ? random() % 64 : random() % (sizeof kPieces - 1);
      text += kPieces[pick];
    }
    ASSERT_TRUE(MatchesReference(text)) << text;
  }
}

}  // namespace
