// Running the npm and Debian peers of the Outlook-format tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "tests/support/test_support.h"

namespace qp::test {

// Both members hold decoded bytes; the Base64 is only for the exchange with the script.
struct CompressedPair {
  std::vector<uint8_t> value;  // compressed by the test's script
  std::string peer;            // @kenjiuno/decompressrtf's output for it
};

inline std::string OutlookScript(const char* name) { return std::string(QP_SOURCE_DIR) + "/tests/outlook/" + name; }
inline std::string NpmOutlookDir() { return std::string(QP_SOURCE_DIR) + "/tests/support/npm-outlook"; }

// Base64Encode allocates the text, which is freed here after copying. A null buffer is accepted
// only together with a length of zero.
inline std::string ToBase64(const std::string& bytes) {
  char* text = nullptr;
  const int n = Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()), &text,
                             false, 0, nullptr);
  std::string out(text ? text : "", static_cast<size_t>(n));
  std::free(text);
  return out;
}

// Text that does not decode gives an empty string, so callers can't tell it from encoded empty
// data.
inline std::string FromBase64(const std::string& text) {
  BYTE* bytes = nullptr;
  DWORD count = 0;
  if (!Base64Decode(text.c_str(), &bytes, &count)) return {};
  std::string out(reinterpret_cast<char*>(bytes), count);
  std::free(bytes);
  return out;
}

// Sends one Base64 line for each document and reads back two fields a line, the compressed value
// and the peer's decompression of it. Base64 keeps newlines and zero bytes in the RTF from
// breaking up the lines, and as it contains no spaces, >> can split the fields.
inline std::vector<CompressedPair> CompressWithPeer(const std::vector<std::string>& rtf) {
  std::string input, out;
  for (const std::string& r : rtf) input += ToBase64(r) + "\n";
  EXPECT_EQ(0, RunProgram({"/usr/bin/node", OutlookScript("rtf_values.js")}, input, &out));
  std::vector<CompressedPair> pairs;
  std::istringstream lines(out);
  for (std::string value, peer; lines >> value >> peer;) {
    const std::string bytes = FromBase64(value);
    pairs.push_back({std::vector<uint8_t>(bytes.begin(), bytes.end()), FromBase64(peer)});
  }
  return pairs;
}

}  // namespace qp::test
