// Our decompressor against @kenjiuno/decompressrtf on values made by a
// small compressor in the test's script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "outlook/compressed_rtf.h"
#include "tests/outlook/outlook_peers.h"

using namespace qp::test;

TEST(CompressedRtfPeerTest, SameBytesAsDecompressrtf) {
  std::vector<std::string> inputs = {
      "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n",
      "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}",
      std::string("{\\rtf1 ends with a NUL}\0", 25),
      std::string(1, '{'),
  };
  std::string binary;
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 7919) % 251);
  inputs.push_back("{\\rtf1\\ansi{\\*\\bin " + binary + "}}");
  std::string longText = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}";
  for (int i = 0; i < 400; ++i) longText += "\\par Line " + std::to_string(i) + " of a long body\\tab x";
  inputs.push_back(longText + "}");  // well past one 4096-byte window
  const std::vector<CompressedPair> pairs = CompressWithPeer(inputs);
  ASSERT_EQ(inputs.size(), pairs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::vector<uint8_t> ours = qp::outlook::DecompressRtf(pairs[i].value);
    std::string peer = pairs[i].peer;
    if (!peer.empty() && peer.back() == '\0') peer.pop_back();  // we drop a final NUL, the peer keeps it
    std::string input = inputs[i];
    if (!input.empty() && input.back() == '\0') input.pop_back();
    EXPECT_TRUE(std::string(ours.begin(), ours.end()) == peer) << i;
    EXPECT_TRUE(peer == input) << i;  // the test's compressor is sound
  }
}
