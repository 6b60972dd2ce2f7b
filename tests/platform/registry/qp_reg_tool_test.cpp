/*
 * Runs the qp-reg command line tool as a separate program and checks its exit status and printed
 * text. The one test builds a class key with the tool, reads it back in this process and through
 * the tool, then tries failing commands and the deletion. The steps share one registry, so the
 * later ones rely on what the earlier ones wrote.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/platform/registry/registry_test_util.h"
#include "tests/support/test_support.h"

using qp::test::GetString;
using qp::test::RunProgram;

namespace {

std::string Tool() {
  // The environment variable wins over the build-time macro of the same name.
  const char* dir = std::getenv("QP_BINARY_DIR");
  return std::string(dir ? dir : QP_BINARY_DIR) + "/tools/qp-reg";
}

int QpReg(std::vector<std::string> args, std::string* out = nullptr) {
  args.insert(args.begin(), Tool());
  std::string ignored;
  return RunProgram(args, "", out ? out : &ignored);
}

}  // namespace

TEST(QpRegTool, SetQueryDumpDelete) {
  const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\{1B0D7E2A-3C4F-4A5B-8C6D-7E8F9A0B1C2D}";
  ASSERT_EQ(QpReg({"set", key + "\\InprocServer32", "", "REG_SZ", "/opt/q p/mod.so"}), 0);
  ASSERT_EQ(QpReg({"set", key + "\\InprocServer32", "ThreadingModel", "REG_SZ", "Apartment"}), 0);
  // The short root name and the lower-case class id reach the key made above, so the dump shows
  // one key in its first spelling.
  ASSERT_EQ(QpReg({"set", "HKCR\\CLSID\\{1b0d7e2a-3c4f-4a5b-8c6d-7e8f9a0b1c2d}", "Flags",
                   "REG_DWORD", "0x2a"}),
            0);
  // What the tool wrote is what this process reads.
  EXPECT_EQ(
      GetString(HKEY_LOCAL_MACHINE,
                u"Software\\Classes\\CLSID\\{1B0D7E2A-3C4F-4A5B-8C6D-7E8F9A0B1C2D}\\InprocServer32",
                nullptr),
      u"/opt/q p/mod.so");

  std::string out;
  EXPECT_EQ(
      QpReg({"query", "HKCR\\CLSID\\{1B0D7E2A-3C4F-4A5B-8C6D-7E8F9A0B1C2D}\\InprocServer32", ""},
            &out),
      0);
  EXPECT_EQ(out, "/opt/q p/mod.so\n");
  EXPECT_EQ(QpReg({"dump", "HKCR\\CLSID"}, &out), 0);
  // The default value prints as @, and 0x2a comes back padded to eight digits.
  EXPECT_EQ(out,
            "[HKEY_CLASSES_ROOT\\CLSID]\n"
            "[" +
                key +
                "]\n"
                "Flags = REG_DWORD 0x0000002a\n"
                "[" +
                key +
                "\\InprocServer32]\n"
                "@ = REG_SZ /opt/q p/mod.so\n"
                "ThreadingModel = REG_SZ Apartment\n");

  // The rows run in order: 1 means not found, 2 a refused command or argument, and the repeated
  // delete gives 0, then 1.
  struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"query", key, "Missing"}, 1},
      {{"query", "HKCR\\NoSuchKey"}, 1},
      {{"set", key, "x", "REG_QWORD", "1"}, 2},
      {{"set", key, "x", "REG_DWORD", "-1"}, 2},
      {{"query", "HKXX\\Software"}, 2},
      {{"frobnicate", "HKCR"}, 2},
      {{"delete", key}, 0},
      {{"delete", key}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(QpReg(c.args), c.status) << c.args[0] << " " << c.args[1];
  EXPECT_EQ(QpReg({"query", key}), 1);
}
