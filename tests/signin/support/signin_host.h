// What the sign-in tests share: BSTR arguments that free themselves, and
// the texts a call hands back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/oleauto.h"
#include "tests/support/test_support.h"

namespace qp::test {

// A BSTR argument; a null text makes a null BSTR.
struct Bstr {
  explicit Bstr(const char* utf8) : value(utf8 ? SysAllocString(U16(utf8).c_str()) : nullptr) {}
  explicit Bstr(const std::string& utf8) : Bstr(utf8.c_str()) {}
  ~Bstr() { SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return value; }
  BSTR value;
};

// The UTF-8 text of a BSTR the caller received, which is freed; "(null)" for null.
inline std::string Taken(BSTR text) {
  std::string out = text ? U8(std::u16string(text, SysStringLen(text))) : "(null)";
  SysFreeString(text);
  return out;
}

// Runs a python3 snippet with arguments; its standard output, trailing
// line ends removed. A failing snippet is a test failure.
inline std::string Python(const std::string& code, const std::vector<std::string>& args,
                          const std::string& input = "") {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", code};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  EXPECT_EQ(RunProgram(argv, input, &out), 0) << code;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace qp::test
