// qp-regsvr as regsvr32 behaves, run as a program on the built module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* kModule = "MODULE";    // stands for the built module's path
constexpr const char* kRuntime = "RUNTIME";  // a library without the entry points

struct Step {
  std::vector<std::string> args;
  int exit;
  const char* output;  // the start of the one line printed
};

struct RegsvrCase {
  const char* name;
  std::vector<Step> runs;
  bool machine, user;  // MailServer's class key afterwards
};

std::u16string ClassKey() {
  OLECHAR text[40] = {};
  StringFromGUID2(CLSID_MailServer, text, 40);
  return std::u16string(u"Software\\Classes\\CLSID\\") + text;
}

class Regsvr : public testing::TestWithParam<RegsvrCase> {};

// Each case is a process of its own and reads the registry only at the end,
// after the tool's runs wrote it.
TEST_P(Regsvr, RegistersAsRegsvr32) {
  const std::string tool = qp::test::BinaryDir() + "/tools/qp-regsvr";
  for (const Step& run : GetParam().runs) {
    std::vector<std::string> argv = {tool};
    for (const std::string& a : run.args) {
      argv.push_back(a == kModule ? qp::test::ModuleFile()
                     : a == kRuntime ? qp::test::BinaryDir() + "/libcomrt.so"
                                     : a);
    }
    std::string out;
    EXPECT_EQ(qp::test::RunProgram(argv, "", &out), run.exit) << out;
    EXPECT_EQ(out.rfind(run.output, 0), 0u) << out;
    if (*run.output) {
      EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
    }
  }
  EXPECT_EQ(qp::test::KeyExists(HKEY_LOCAL_MACHINE, ClassKey()), GetParam().machine);
  EXPECT_EQ(qp::test::KeyExists(HKEY_CURRENT_USER, ClassKey()), GetParam().user);
}

const RegsvrCase kCases[] = {
    {"Register", {{{kModule}, 0, "DllRegisterServer in "}}, true, false},
    {"RegisterThenUnregister",
     {{{kModule}, 0, "DllRegisterServer in "}, {{"/u", kModule}, 0, "DllUnregisterServer in "}},
     false,
     false},
    {"InstallForUserOnly", {{{"/n", "/i:user", kModule}, 0, "DllInstall in "}}, false, true},
    {"InstallRegistersFirst", {{{"/i:user", kModule}, 0, "DllInstall in "}}, true, true},
    {"UninstallForUser",
     {{{"/n", "/i:user", kModule}, 0, "DllInstall in "}, {{"/u", "/n", "/i:USER", kModule}, 0, "DllInstall in "}},
     false,
     false},
    {"UnregisterNothing", {{{"-U", kModule}, 0, "DllUnregisterServer in "}}, false, false},
    {"NoRegisterNeedsInstall", {{{"/n", kModule}, 1, ""}}, false, false},
    {"NoModule", {{{}, 1, ""}}, false, false},
    {"UnknownFlag", {{{"/x", kModule}, 1, ""}}, false, false},
    {"TwoModules", {{{kModule, kModule}, 1, ""}}, false, false},
    {"MissingFile", {{{"/nonexistent/QuillpostObj.so"}, 3, "The module \"/nonexistent/"}}, false, false},
    {"NoEntryPoints", {{{kRuntime}, 4, "The module "}}, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Regsvr, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RegsvrCase>& info) { return info.param.name; });

}  // namespace
