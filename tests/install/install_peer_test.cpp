// Installs this build into a temporary prefix and builds a small host
// against the installed tree only (its headers, libcomrt and the package
// files), once with CMake's find_package and once with pkg-config; the host,
// run beside the registered installed component, must read an .eml.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using qp::test::ReadFile;
using qp::test::RunProgram;
using qp::test::TempDir;
using qp::test::WriteFile;

const std::string kBinary = QP_BINARY_DIR;
const std::string kSource = QP_SOURCE_DIR;
const std::string kLibDir = QP_INSTALL_LIBDIR;
const std::string kHostFlags = QP_HOST_FLAGS;

const char kMail[] =
    "From: Ann <ann@example.test>\r\n"
    "To: bob@example.test\r\n"
    "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_from_the_installed_tree?=\r\n"
    "Date: Mon, 28 Dec 2026 09:00:00 +0000\r\n"
    "\r\n"
    "Hello.\r\n";

class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_EQ(RunProgram({"cmake", "--install", kBinary, "--prefix", prefix()}, "", &out), 0) << out;
    ASSERT_EQ(RunProgram({bin("qp-regsvr"), module("QuillpostObj.so")}, "", &out), 0) << out;
    WriteFile(work_.file("mail.eml"), kMail);
    // The host's sources, copied out of the source tree so that nothing
    // there can be found by a relative include. (Its CMakeLists.txt has
    // another name in the tree, where it is no part of the build.)
    fs::create_directories(work_.file("host"));
    fs::copy_file(kSource + "/tests/install/host/read_mail.cpp", work_.file("host/read_mail.cpp"));
    fs::copy_file(kSource + "/tests/install/host/CMakeLists.host.txt", work_.file("host/CMakeLists.txt"));
  }

  std::string prefix() const { return work_.file("prefix"); }
  std::string bin(const std::string& name) const { return prefix() + "/bin/" + name; }
  std::string lib(const std::string& name) const { return prefix() + "/" + kLibDir + "/" + name; }
  std::string module(const std::string& name) const { return lib("QuillpostObj/" + name); }

  // The host's output when it reads the test mail.
  std::string ReadWith(const std::string& host) {
    std::string out;
    EXPECT_EQ(RunProgram({host, work_.file("mail.eml")}, "", &out), 0) << out;
    return out;
  }

  TempDir work_{"qp-install"};
};

std::string DynamicSection(const std::string& file) {
  std::string out;
  EXPECT_EQ(RunProgram({"readelf", "-d", file}, "", &out), 0) << file;
  return out;
}

TEST_F(InstalledTree, RuntimeHasAVersionedSonameAndBinariesFindItRelatively) {
  EXPECT_NE(DynamicSection(lib("libcomrt.so")).find("Library soname: [libcomrt.so.1]"), std::string::npos);
  struct Case {
    std::string file;
    const char* runpath;
  } cases[] = {
      {bin("qp-regsvr"), "[$ORIGIN/../lib]"},
      {bin("qp-reg"), "[$ORIGIN/../lib]"},
      {bin("qp-certstore"), "[$ORIGIN/../lib]"},
      {module("QuillpostObj.so"), "[$ORIGIN/..]"},
      {module("QuillpostXml.so"), "[$ORIGIN/..]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string section = DynamicSection(c.file);
    EXPECT_NE(section.find(std::string("Library runpath: ") + c.runpath), std::string::npos) << section;
    EXPECT_NE(section.find("Shared library: [libcomrt.so.1]"), std::string::npos) << section;
    EXPECT_EQ(section.find(kBinary), std::string::npos) << "a path into the build tree: " << section;
  }
  std::string out;
  EXPECT_EQ(RunProgram({bin("qp-regsvr"), module("QuillpostXml.so")}, "", &out), 0) << out;
}

TEST_F(InstalledTree, HostBuiltWithCMakeReadsAMail) {
  std::string build = work_.file("host-build"), out;
  ASSERT_EQ(RunProgram({"cmake", "-S", work_.file("host"), "-B", build, "-G", "Ninja",
                        "-DCMAKE_PREFIX_PATH=" + prefix(), "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF",
                        "-DCMAKE_CXX_FLAGS=" + kHostFlags},
                       "", &out),
            0)
      << out;
  ASSERT_EQ(RunProgram({"cmake", "--build", build}, "", &out), 0) << out;
  EXPECT_EQ(ReadWith(build + "/read_mail"), "Subject: Grüße from the installed tree\n");
}

TEST_F(InstalledTree, HostBuiltWithPkgConfigReadsAMail) {
  std::string flags;
  ASSERT_EQ(RunProgram({"env", "PKG_CONFIG_PATH=" + lib("pkgconfig"), "pkg-config", "--cflags", "--libs",
                        "QuillpostObj"},
                       "", &flags),
            0)
      << flags;
  std::string libdir;
  ASSERT_EQ(RunProgram({"env", "PKG_CONFIG_PATH=" + lib("pkgconfig"), "pkg-config", "--variable=libdir",
                        "QuillpostObj"},
                       "", &libdir),
            0);
  std::string host = work_.file("read_mail");
  std::vector<std::string> argv = {"c++", "-std=c++20", "-o", host, work_.file("host/read_mail.cpp")};
  // pkg-config's answer is one line of blank-separated flags.
  for (std::string line = flags + " " + kHostFlags; !line.empty();) {
    size_t end = line.find_first_of(" \n");
    if (end > 0) argv.push_back(line.substr(0, end));
    line.erase(0, end == std::string::npos ? line.size() : end + 1);
  }
  argv.push_back("-Wl,-rpath," + libdir.substr(0, libdir.find('\n')));
  std::string out;
  ASSERT_EQ(RunProgram(argv, "", &out), 0) << out;
  EXPECT_EQ(ReadWith(host), "Subject: Grüße from the installed tree\n");
}

}  // namespace
