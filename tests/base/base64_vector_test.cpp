// The decoder's wide path (32 characters at a time on CPUs that have it)
// gives exactly the reference decoder's result: long runs of the whole
// alphabet, with one character next to an alphabet range, "=", a line end
// or a high byte put in at every offset of the first blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "base/base64.h"
#include "tests/base/base64_reference.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void ExpectAsReference(const std::string& text) {
  const qp::test::ReferenceBase64 expected = qp::test::ReferenceBase64Decode(text);
  BYTE* bytes = nullptr;
  DWORD count = 0;
  const bool ok = Base64Decode(text.c_str(), &bytes, &count);
  ASSERT_EQ(ok, expected.ok) << text;
  if (!ok) return;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), count), expected.bytes) << text;
  EXPECT_EQ(bytes[count], 0);
  std::free(bytes);
}

TEST(Base64VectorTest, EveryNeighbourOfTheAlphabetAtEveryOffset) {
  std::string run;
  for (int i = 0; i < 3; ++i) run += kAlphabet;  // 192 characters, every one of them
  const unsigned char intruders[] = {0x2A, 0x2C, 0x2E, 0x3A, 0x40, 0x5B, 0x60, 0x7B, 0x7F, 0x80,
                                     0xC1, 0xFF, '=',  '\r', '\n', ' ',  '-',  '_',  0x01};
  for (const unsigned char c : intruders) {
    for (size_t at = 0; at < 100; ++at) {
      std::string text = run;
      text.insert(at, 1, static_cast<char>(c));
      ExpectAsReference(text);
    }
  }
}

TEST(Base64VectorTest, RandomRunsAndLinesMatchTheReference) {
  std::mt19937 random(32);
  for (int n = 0; n < 300; ++n) {
    std::string text;
    const size_t size = random() % 400;
    for (size_t i = 0; i < size; ++i) {
      text += random() % 200 ? kAlphabet[random() % 64] : "\r\n="[random() % 3];
    }
    ExpectAsReference(text);
  }
}

}  // namespace
