#include "outlook/compressed_rtf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qp::outlook::DecompressRtf;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Header(uint32_t compSize, uint32_t rawSize, const char* type) {
  Bytes v(16, 0);
  for (int i = 0; i < 4; ++i) {
    v[i] = static_cast<uint8_t>(compSize >> (8 * i));
    v[4 + i] = static_cast<uint8_t>(rawSize >> (8 * i));
    v[8 + i] = static_cast<uint8_t>(type[i]);
  }
  return v;
}

// A value of the given type whose CompSize matches its data.
Bytes Value(uint32_t rawSize, const char* type, const Bytes& data) {
  Bytes v = Header(static_cast<uint32_t>(data.size() + 12), rawSize, type);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// The two worked examples of the published format description.
TEST(CompressedRtfTest, PublishedExamples) {
  const Bytes simple = {0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1, 0xc5, 0xc7,
                        0xa7, 0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x42, 0x32, 0x0a,
                        0xf3, 0x20, 0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62, 0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d,
                        0x0a, 0x80, 0x0f, 0xa0};
  EXPECT_EQ("{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n", Text(DecompressRtf(simple)));
  const Bytes crossing = {0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xe2, 0xd4,
                          0x4b, 0x51, 0x41, 0x00, 0x04, 0x20, 0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01,
                          0x0e, 0xb0};
  EXPECT_EQ("{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}", Text(DecompressRtf(crossing)));
}

TEST(CompressedRtfTest, StoredValues) {
  struct Case {
    uint32_t rawSize;
    std::string data;
    std::string want;
  };
  const std::vector<Case> cases = {
      {5, "{\\rtf}", "{\\rtf"},             // the claimed size holds
      {100, std::string("{x}\0", 4), "{x}"},  // more claimed than present, final NUL dropped
      {0, "{x}", ""},
      {0xFFFFFFFF, "{x}", "{x}"},  // stored bytes need no buffer of the claimed size
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Text(DecompressRtf(Value(c.rawSize, "MELA", Of(c.data)))));
}

TEST(CompressedRtfTest, ReferencesAndEnds) {
  // Literal "ab", then offset 207 (the 'a' just written) with length 17:
  // the source overlaps the output and repeats it.
  const Bytes run = Value(19, "LZFu", {0x04, 'a', 'b', 0x0c, 0xff, 0x0d, 0x30});
  EXPECT_EQ("ab" + std::string("ababababababababa"), Text(DecompressRtf(run)));
  // Offset 0 in the first window is the dictionary's "{\rtf1".
  EXPECT_EQ("{\\rtf1", Text(DecompressRtf(Value(6, "LZFu", {0x01, 0x00, 0x04, 0x0c, 0xf0}))));
  // RTF that ends with a NUL loses it; an early end leaves zeros.
  EXPECT_EQ("x", Text(DecompressRtf(Value(2, "LZFu", {0x00, 'x', 0x00, 0x00}))));
  EXPECT_EQ(std::string("xy\0\0\0", 5), Text(DecompressRtf(Value(6, "LZFu", {0x00, 'x', 'y', 0x00}))));
}

TEST(CompressedRtfTest, ValuesThatGiveNothing) {
  Bytes tooLong = Value(3, "LZFu", {0x00, 'a', 'b', 'c'});
  tooLong[0] = 0x20;  // CompSize beyond the value
  const std::vector<Bytes> cases = {
      {},
      Bytes(15, 0),
      Value(3, "    ", Of("abc")),
      Value(3, "LZFU", Of("abc")),
      tooLong,
      Value(static_cast<uint32_t>(qp::outlook::kMaxRtfSize + 1), "LZFu", {0x00, 'a'}),
  };
  for (const Bytes& v : cases) EXPECT_TRUE(DecompressRtf(v).empty()) << v.size();
}
