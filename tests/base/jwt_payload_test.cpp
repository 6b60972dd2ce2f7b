// Token payloads and decimal time claims; generated tokens checked against
// python's base64 and json.
#include "base/jwt_payload.h"

#include <gtest/gtest.h>

#include <climits>

#include "base/json_scan.h"
#include "tests/base/mime_crosscheck.h"

namespace {

using qp::test::Hex;
using qp::test::Unhex;

TEST(JwtPayload, EdgeCases) {
  EXPECT_EQ(JwtGetPayload("aaa.eyJ1cG4iOiJ4In0.sig"), R"({"upn":"x"})");
  EXPECT_EQ(JwtGetPayload("aaa.eyJ1cG4iOiJ4In0."), R"({"upn":"x"})");
  EXPECT_EQ(JwtGetPayload("abc"), "");
  EXPECT_EQ(JwtGetPayload("a.b"), "");
  EXPECT_EQ(JwtGetPayload(""), "");
  EXPECT_EQ(JwtGetPayload(nullptr), "");
  EXPECT_EQ(JwtGetPayload("a..b"), "");
}

TEST(JwtPayload, MatchesPythonBase64) {
  std::string out;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/python3",
                                  std::string(QP_SOURCE_DIR) + "/tests/base/json_crosscheck.py",
                                  "jwt", "60"},
                                 "", &out),
            0);
  std::istringstream lines(out);
  int count = 0;
  for (std::string token, payload; lines >> token >> payload; ++count) {
    const std::string decoded = JwtGetPayload(Unhex(token).c_str());
    EXPECT_EQ(Hex(decoded), payload);
    EXPECT_EQ(JsonGetInt(decoded.c_str(), "i"), count);
  }
  EXPECT_EQ(count, 60);
}

TEST(JwtPayload, Int64ToString) {
  EXPECT_EQ(Int64ToString(LLONG_MIN), "-9223372036854775808");
  EXPECT_EQ(Int64ToString(LLONG_MAX), "9223372036854775807");
  EXPECT_EQ(Int64ToString(0), "0");
  EXPECT_EQ(Int64ToString(-7), "-7");
  EXPECT_EQ(Int64ToString(1798761600), "1798761600");
}

}  // namespace
