// Tools through IDispatch, as a script host calls it: text and binary
// files, byte arrays, listing, renaming and removal, with the texts of the
// errors raised, the refused system folders and links inside removed trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tests/client/support/script_host.h"
#include "tests/signin/support/uidl_host.h"

namespace {

using qp::test::Long;
using qp::test::ReadFile;
using qp::test::ScriptHost;
using qp::test::Text;
using qp::test::Var;
using qp::test::WriteFile;

// Calls the Tools object by method name through ScriptHost and checks both the results and the
// files left behind. Call and Files turn returned VARIANTs into text that can be compared, while
// ExpectRaised reads the error details that a failed call leaves in host_. Those details are
// shared state, so ExpectRaised has to judge a call before the next one is made. Paths are built
// from the temporary folder dir_, apart from the system names that must be refused.
class ToolsTest : public qp::test::UidlHost {
 protected:
  void SetUp() override {
    UidlHost::SetUp();
    tools_ = Make<IDispatch>(CLSID_Tools, IID_IDispatch);
    ASSERT_TRUE(tools_);
    host_ = std::make_unique<ScriptHost>(tools_.get());
  }
  // The script host works on the pointer held by tools_, so it goes first, and both go before the
  // base ends COM.
  void TearDown() override {
    host_.reset();
    tools_.Reset();
    UidlHost::TearDown();
  }
  // Any failure becomes "failed" and a long its decimal digits. Other types give their number, so
  // "VT:0" stands for an empty VARIANT.
  std::string Call(const char* name, std::vector<VARIANT> args) {
    Var result;
    if (host_->Call(name, std::move(args), &result.v) != S_OK) return "failed";
    // TakeText frees what it is given, so it gets a copy; the original still belongs to result.
    if (V_VT(&result.v) == VT_BSTR) return TakeText(SysAllocString(result.v.bstrVal));
    if (V_VT(&result.v) == VT_I4) return std::to_string(result.v.lVal);
    return "VT:" + std::to_string(V_VT(&result.v));
  }
  // The failure a call raised: its status, source and description.
  void ExpectRaised(HRESULT hr, DWORD code, const std::string& text) {
    // IDispatch reports a raised error as DISP_E_EXCEPTION, with the real status in the
    // exception's scode. That is the Win32 code in HRESULT form: 145, hex 91, becomes 0x80070091.
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_EQ(host_->scode, static_cast<SCODE>(0x80070000u | code));
    EXPECT_EQ(host_->source, "QuillpostObj.Tools.1");
    EXPECT_EQ(host_->description, text);
  }
  std::vector<std::string> Files(const std::string& pattern) {
    Var result;
    EXPECT_EQ(host_->Call("GetFiles", {Text(pattern.c_str())}, &result.v), S_OK);
    EXPECT_EQ(V_VT(&result.v), VT_ARRAY | VT_VARIANT);
    std::vector<std::string> names;
    // An empty array has an upper bound of -1, so the loop below does not run and the list stays
    // empty.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(result.v.parray, 1, &lower);
    SafeArrayGetUBound(result.v.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    for (LONG i = lower; i <= upper; ++i) {
      VARIANT name;
      VariantInit(&name);
      SafeArrayGetElement(result.v.parray, &i, &name);
      names.push_back(TakeText(SysAllocString(name.bstrVal)));
      VariantClear(&name);
    }
    // Sorted because the order in which a folder lists its entries is not fixed.
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Exists(const std::string& path) {
    struct stat info = {};
    // lstat looks at the name itself, so a link counts as existing even when its target is gone.
    return lstat(path.c_str(), &info) == 0;
  }

  qp::frame::ComPtr<IDispatch> tools_;
  std::unique_ptr<ScriptHost> host_;
  qp::test::TempDir dir_;
};

// The word in brackets depends on the call: FolderName for RemoveFolder, FileName for RenameFile.
const char kAccessDenied[] = "Permission for this operation was refused.\r\nNativeErrorCode: 5 [FolderName]\r\n";

TEST_F(ToolsTest, TextFilesRoundTripInTheirCodePage) {
  const std::string path = dir_.file("t.txt");
  EXPECT_EQ(host_->Call("WriteTextFile", {Text(path.c_str()), Text("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"), Long(65001)}), S_OK);
  // An exact match, so it also shows that no byte order mark is written.
  EXPECT_EQ(ReadFile(path), "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
  EXPECT_EQ(Call("ReadTextFile", {Text(path.c_str()), Long(65001)}), "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
  EXPECT_EQ(host_->Call("WriteTextFile", {Text(path.c_str()), Text("\xC3\xBC\xE2\x82\xAC\xE4\xB8\xAD"), Long(1252)}), S_OK);
  EXPECT_EQ(ReadFile(path).substr(0, 2), "\xFC\x80");
  // Code page 1252 has one byte each for the first two characters, FC and 80, but none for the
  // third, which comes back as "?".
  EXPECT_EQ(Call("ReadTextFile", {Text(path.c_str()), Long(1252)}), "\xC3\xBC\xE2\x82\xAC?");
  WriteFile(path, "\xEF\xBB\xBFhi");
  EXPECT_EQ(Call("ReadTextFile", {Text(path.c_str()), Long(65001)}), "hi");
  // Read as UTF-8, the mark EF BB BF is dropped; under code page 0 the same bytes come back as
  // three characters ahead of "hi".
  EXPECT_EQ(Call("ReadTextFile", {Text(path.c_str()), Long(0)}), "\xC3\xAF\xC2\xBB\xC2\xBFhi");
}

TEST_F(ToolsTest, MissingFilesAreMadeEmptyExceptForBase64) {
  const std::string text = dir_.file("a.txt"), bytes = dir_.file("b.bin"), b64 = dir_.file("c.b64");
  EXPECT_EQ(Call("ReadTextFile", {Text(text.c_str()), Long(65001)}), "");
  EXPECT_TRUE(Exists(text));
  // An empty file gives an empty VARIANT, not an array without elements.
  EXPECT_EQ(Call("ReadBinaryFile", {Text(bytes.c_str())}), "VT:0");
  EXPECT_TRUE(Exists(bytes));
  ExpectRaised(host_->Call("ReadFileToBase64", {Text(b64.c_str())}), 2,
               "No file exists at the given name.\r\nNativeErrorCode: 2 [FileName]\r\n");
  EXPECT_FALSE(Exists(b64));
  // The folder is missing too, so the file cannot be made and even ReadTextFile raises the error.
  ExpectRaised(host_->Call("ReadTextFile", {Text(dir_.file("none/x").c_str()), Long(0)}), 2,
               "No file exists at the given name.\r\nNativeErrorCode: 2 [FileName]\r\n");
}

TEST_F(ToolsTest, BytesAsArraysAndAsBase64) {
  const std::string path = dir_.file("b.bin");
  // 62 bytes, so the last index is 61. The explicit length 2 keeps the zero byte, which would
  // otherwise end the literal.
  WriteFile(path, std::string(60, 'A') + std::string("\0\xFF", 2));
  Var bytes;
  ASSERT_EQ(host_->Call("ReadBinaryFile", {Text(path.c_str())}, &bytes.v), S_OK);
  ASSERT_EQ(V_VT(&bytes.v), VT_ARRAY | VT_UI1);
  LONG upper = 0;
  SafeArrayGetUBound(bytes.v.parray, 1, &upper);
  EXPECT_EQ(upper, 61);
  const std::string base64 = Call("ReadFileToBase64", {Text(path.c_str())});
  // The first 57 bytes fill a line of 76 characters, followed by CRLF. The other five, 41 41 41 00
  // FF, make the eight characters "QUFBAP8=", with no line end after them.
  EXPECT_EQ(base64.size(), 76u + 2 + 8);
  EXPECT_EQ(base64.substr(76, 2), "\r\n");
  EXPECT_EQ(base64.substr(78), "QUFBAP8=");
  Var converted;
  ASSERT_EQ(host_->Call("BSTRToVar", {Text("h\xC3\xA9"), Long(65001)}, &converted.v), S_OK);
  ASSERT_EQ(V_VT(&converted.v), VT_ARRAY | VT_UI1);
  VARIANT copy;
  VariantInit(&copy);
  VariantCopy(&copy, &converted.v);
  EXPECT_EQ(Call("VarToBSTR", {copy, Long(65001)}), "h\xC3\xA9");
  EXPECT_EQ(Call("BSTRToVar", {Text(""), Long(65001)}), "VT:0");
  // A value that is not a byte array gives a null BSTR and no error.
  EXPECT_EQ(Call("VarToBSTR", {Long(4), Long(65001)}), "(null)");
}

TEST_F(ToolsTest, ListsFilesByFolderAndPattern) {
  WriteFile(dir_.file("a.txt"), "a");
  WriteFile(dir_.file("b.log"), "b");
  WriteFile(dir_.file("noext"), "c");
  // A folder among the files: GetFiles leaves it out, while ExistFile below answers 1 for it.
  mkdir(dir_.file("sub").c_str(), 0777);
  const std::string d = dir_.path();
  EXPECT_EQ(Files(d), (std::vector<std::string>{d + "/a.txt", d + "/b.log", d + "/noext"}));
  EXPECT_EQ(Files(d + "/"), Files(d));
  // "*.*" also matches "noext", which has no dot, as in Windows file patterns.
  EXPECT_EQ(Files(d + "/*.*"), Files(d));
  EXPECT_EQ(Files(d + "/*.txt"), std::vector<std::string>{d + "/a.txt"});
  EXPECT_EQ(Files(d + "/?.log"), std::vector<std::string>{d + "/b.log"});
  // A name that matches nothing gives an empty array and no error.
  EXPECT_EQ(Files(d + "/missing"), std::vector<std::string>{});
  EXPECT_EQ(Call("ExistFile", {Text((d + "/*.log").c_str())}), "1");
  EXPECT_EQ(Call("ExistFile", {Text((d + "/*.doc").c_str())}), "0");
  EXPECT_EQ(Call("ExistFile", {Text((d + "/sub").c_str())}), "1");
}

TEST_F(ToolsTest, RenameNeverReplacesATarget) {
  const std::string from = dir_.file("from.txt"), to = dir_.file("to.txt");
  WriteFile(from, "one");
  WriteFile(to, "two");
  ExpectRaised(host_->Call("RenameFile", {Text(from.c_str()), Text(to.c_str())}), 183,
               "Something with that name already exists, so it cannot be created.\r\n"
               "NativeErrorCode: 183 [FileName]\r\n");
  EXPECT_EQ(ReadFile(from), "one");
  EXPECT_EQ(ReadFile(to), "two");
  EXPECT_EQ(host_->Call("RenameFile", {Text(from.c_str()), Text(dir_.file("new.txt").c_str())}), S_OK);
  EXPECT_EQ(ReadFile(dir_.file("new.txt")), "one");
  // The source was renamed away just above while the target still exists, so code 2 instead of 183
  // shows that a missing source is reported first.
  ExpectRaised(host_->Call("RenameFile", {Text(from.c_str()), Text(to.c_str())}), 2,
               "No file exists at the given name.\r\nNativeErrorCode: 2 [FileName]\r\n");
  VARIANT none;
  VariantInit(&none);
  // Built by hand to pass a BSTR whose pointer is null. The source exists, so the error is about
  // the new name.
  V_VT(&none) = VT_BSTR;
  none.bstrVal = nullptr;
  ExpectRaised(host_->Call("RenameFile", {Text(to.c_str()), none}), 87,
               "An argument passed to the operation is not acceptable.\r\nNativeErrorCode: 87 [FileName]\r\n");
}

TEST_F(ToolsTest, SystemFoldersAreRefused) {
  const std::string link = dir_.file("etc-link");
  ASSERT_EQ(symlink("/etc", link.c_str()), 0);
  // The same few folders are reached by plain name, by a path below them, through "..", through a
  // link, and with doubled or trailing slashes.
  for (const std::string& name : {std::string("/"), std::string("/etc"), std::string("/usr/lib/x"),
                                  std::string("/lib64"), std::string("/proc/self"), dir_.path() + "/../../etc",
                                  link, link + "/ssl", std::string("//sys/")}) {
    ExpectRaised(host_->Call("RemoveFolder", {Text(name.c_str()), Long(-1)}), 5, kAccessDenied);
  }
  ExpectRaised(host_->Call("RenameFile", {Text("/etc/hostname"), Text(dir_.file("h").c_str())}), 5,
               "Permission for this operation was refused.\r\nNativeErrorCode: 5 [FileName]\r\n");
  EXPECT_TRUE(Exists("/etc/hostname"));
  // The refusal must spare the link as well as the folder it points to.
  EXPECT_TRUE(Exists(link));
  // "libertine" merely begins like /lib and is not refused. No such folder exists, and removing it
  // still succeeds.
  EXPECT_EQ(host_->Call("RemoveFolder", {Text(dir_.file("libertine").c_str()), Long(0)}), S_OK);
}

TEST_F(ToolsTest, RemovingFoldersAndFiles) {
  const std::string tree = dir_.file("tree");
  EXPECT_EQ(host_->Call("CreateFolder", {Text(tree.c_str())}), S_OK);
  // Creating a folder that already exists succeeds, so a host need not look first.
  EXPECT_EQ(host_->Call("CreateFolder", {Text(tree.c_str())}), S_OK);
  WriteFile(tree + "/f", "x");
  ExpectRaised(host_->Call("RemoveFolder", {Text(tree.c_str()), Long(0)}), 145,
               "The folder still holds files or folders.\r\nNativeErrorCode: 145 [FolderName]\r\n");
  // Only -1, the value of VARIANT_TRUE, has been seen to remove a full folder here; 1 fails on it
  // just as 0 does.
  EXPECT_EQ(host_->Call("RemoveFolder", {Text(tree.c_str()), Long(1)}), DISP_E_EXCEPTION);
  EXPECT_TRUE(Exists(tree + "/f"));
  EXPECT_EQ(host_->Call("RemoveFile", {Text((tree + "/f").c_str())}), S_OK);
  // Removing what is already gone succeeds, for files here and for folders below.
  EXPECT_EQ(host_->Call("RemoveFile", {Text((tree + "/f").c_str())}), S_OK);
  EXPECT_EQ(host_->Call("RemoveFolder", {Text(tree.c_str()), Long(0)}), S_OK);
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(host_->Call("RemoveFolder", {Text(tree.c_str()), Long(0)}), S_OK);
  WriteFile(dir_.file("plain"), "p");
  // A plain file that holds the name does not make CreateFolder fail, and its content stays.
  EXPECT_EQ(host_->Call("CreateFolder", {Text(dir_.file("plain").c_str())}), S_OK);
  EXPECT_EQ(ReadFile(dir_.file("plain")), "p");
}

TEST_F(ToolsTest, RecursiveRemovalRemovesLinksButNotWhatTheyPointTo) {
  const std::string outside = dir_.file("outside"), tree = dir_.file("tree");
  mkdir(outside.c_str(), 0777);
  WriteFile(outside + "/keep", "k");
  mkdir(tree.c_str(), 0777);
  mkdir((tree + "/a").c_str(), 0777);
  mkdir((tree + "/a/b").c_str(), 0777);
  WriteFile(tree + "/a/b/deep", "d");
  WriteFile(tree + "/top", "t");
  // One link to a folder lies below the top level and one link to a file lies at the top, so both
  // kinds are met during the walk.
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/a/to-outside").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/keep").c_str(), (tree + "/keep-link").c_str()), 0);
  EXPECT_EQ(host_->Call("RemoveFolder", {Text(tree.c_str()), Long(-1)}), S_OK);
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(ReadFile(outside + "/keep"), "k");
  const std::string link = dir_.file("link-to-outside");
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  // A link given as the folder itself is refused with 267, whereas the link to /etc gave 5 in the
  // system folder test, so that check comes before this one.
  ExpectRaised(host_->Call("RemoveFolder", {Text(link.c_str()), Long(-1)}), 267,
               "The name given is not a folder.\r\nNativeErrorCode: 267 [FolderName]\r\n");
  EXPECT_EQ(ReadFile(outside + "/keep"), "k");
}

TEST_F(ToolsTest, GeneratedNamesCarryTheTimeAndTheIndex) {
  const std::string name = Call("GenFileName", {Long(7)});
  // Asks for 17 digits that begin with 20, which fits a stamp led by a year from 2000 to 2099,
  // then the index 7 without padding.
  EXPECT_TRUE(std::regex_match(name, std::regex("20[0-9]{15}7"))) << name;
}

}  // namespace
