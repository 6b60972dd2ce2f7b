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
