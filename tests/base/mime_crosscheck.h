// Runs tests/base/mime_crosscheck.py (python's standard library as the
// reference) and hands back its answer lines split into fields.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace qp::test {

using Fields = std::vector<std::string>;

inline std::vector<Fields> CrossCheck(const std::string& mode, int count,
                                      const std::string& input = "") {
  std::string out;
  const int status =
      RunProgram({"/usr/bin/python3", std::string(QP_SOURCE_DIR) + "/tests/base/mime_crosscheck.py",
                  mode, std::to_string(count)},
                 input, &out);
  EXPECT_EQ(status, 0) << mode;
  std::vector<Fields> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    Fields fields;
    std::istringstream words(line);
    for (std::string word; words >> word;) fields.push_back(word);
    rows.push_back(fields);
  }
  return rows;
}

inline std::string Hex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string Unhex(const std::string& text) {
  std::string out;
  if (text == "-") return out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return out;
}

}  // namespace qp::test
