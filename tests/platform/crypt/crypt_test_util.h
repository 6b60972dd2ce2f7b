// Shared helpers of the crypto layer tests: hex, the python reference and
// keys made by the openssl tool.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace qp::test {

inline std::string ToHex(const BYTE* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

inline std::string FromHex(const std::string& text) {
  std::string out;
  if (text == "-") return out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return out;
}

// One HMAC test vector: key, data and the digest in hex.
struct HmacVector {
  std::string key;
  std::string data;
  const char* digest;
};

// The HMAC-MD5 test cases of RFC 2202.
inline std::vector<HmacVector> HmacMd5Rfc2202() {
  return {
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "697eaf0aca3a3aea3a75164746ffaa79"},
      {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e"},
  };
}

// Lines of a python script's output, split at blanks.
inline std::vector<std::vector<std::string>> PythonRows(const std::string& script,
                                                        const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(QP_SOURCE_DIR) + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  EXPECT_EQ(RunProgram(argv, "", &out), 0) << script;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string word; words >> word;) fields.push_back(word);
    rows.push_back(fields);
  }
  return rows;
}

// Runs the openssl tool; fails the test when it does not succeed.
inline std::string OpenSsl(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  const int status = RunProgram(argv, input, &out);
  EXPECT_EQ(status, 0) << args[0];
  return out;
}

}  // namespace qp::test
