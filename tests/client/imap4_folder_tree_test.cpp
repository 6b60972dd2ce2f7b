// The folder tree built from a flat list by LocalPath: who is whose child,
// trailing backslashes, missing parents, rebuilding, and the limits that
// keep odd names from looping or recursing without end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "client/imap4_folder.h"
#include "client/imap4_folder_tree.h"
#include "frame/com_ptr.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::U16;
using qp::test::U8;

FolderRefs List(const std::vector<std::string>& paths) {
  FolderRefs list;
  for (const std::string& path : paths) {
    ComPtr<IImap4Folder> folder;
    EXPECT_EQ(qp::frame::CreateObject<CImap4Folder>(nullptr, IID_IImap4Folder, folder.put_void()), S_OK);
    BSTR text = SysAllocString(U16(path.c_str()).c_str());
    folder->put_LocalPath(text);
    SysFreeString(text);
    list.push_back(folder);
  }
  return list;
}

std::string LocalPath(IImap4Folder* folder) {
  BSTR text = nullptr;
  folder->get_LocalPath(&text);
  std::string out = U8(text);
  SysFreeString(text);
  return out;
}

// The tree as text: "A[A\B[A\B\C]] D"; at most depth levels are shown.
std::string Describe(const VARIANT& folders, int depth = 1000) {
  if (folders.vt != (VT_ARRAY | VT_VARIANT)) return "not an array";
  std::string out;
  for (const ComPtr<IImap4Folder>& folder : FolderElements(folders)) {
    if (!out.empty()) out += " ";
    out += LocalPath(folder.get());
    VARIANT sub;
    folder->get_SubFolders(&sub);
    if (!FolderElements(sub).empty()) out += depth > 1 ? "[" + Describe(sub, depth - 1) + "]" : "[...]";
    VariantClear(&sub);
  }
  return out;
}

std::string Tree(const FolderRefs& list, const char* parent = "") {
  VARIANT tree;
  if (!BuildFolderTree(list, parent, &tree)) return "failed";
  std::string out = Describe(tree);
  VariantClear(&tree);
  return out;
}

TEST(FolderTree, ChildrenByLocalPath) {
  const struct {
    std::vector<std::string> paths;
    const char* tree;
  } kCases[] = {
      {{}, ""},
      {{"A", "A\\B", "A\\B\\C", "D"}, "A[A\\B[A\\B\\C]] D"},
      {{"A\\B\\C", "D", "A\\B", "A"}, "D A[A\\B[A\\B\\C]]"},  // list order, not name order
      {{"A\\", "A\\B"}, "A\\[A\\B]"},                         // a trailing backslash
      {{"A", "A\\B\\", "A\\B\\C"}, "A[A\\B\\[A\\B\\C]]"},
      {{"A", "X\\Y"}, "A"},                                   // a missing parent
      {{"a", "A\\b", "A\\B\\c"}, "a[A\\b[A\\B\\c]]"},         // parents match without letter case
      {{"A", "AB\\C", "A\\"}, "A A\\"},                       // a prefix is not a parent
      {{"A", "A\\\\B"}, "A"},                                 // an empty level in between
      {{"", "A"}, "A"},                                       // an empty LocalPath is nobody's child
      {{"\\A", "\\A\\B"}, "\\A[\\A\\B]"},                     // a backslash first still counts as one level
      {{"Entw\xC3\xBC" "rfe", "Entw\xC3\xBC" "rfe\\2024"}, "Entw\xC3\xBC" "rfe[Entw\xC3\xBC" "rfe\\2024]"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Tree(List(c.paths)), c.tree) << c.tree;
}

TEST(FolderTree, BelowAGivenParent) {
  FolderRefs list = List({"A", "A\\B", "A\\B\\C", "A\\D", "E"});
  EXPECT_EQ(Tree(list, "A"), "A\\B[A\\B\\C] A\\D");
  EXPECT_EQ(Tree(list, "a\\b"), "A\\B\\C");
  EXPECT_EQ(Tree(list, "E"), "");
  EXPECT_EQ(Tree(list, nullptr), "A[A\\B[A\\B\\C] A\\D] E");
}

// Building rewrites SubFolders of every folder in the tree, leaves included.
TEST(FolderTree, RebuildingReplacesSubFolders) {
  FolderRefs list = List({"A", "A\\B", "C"});
  VARIANT stale;
  FolderRefs others = List({"old"});
  ASSERT_TRUE(MakeFolderArray(others, &stale));
  for (const auto& folder : list) folder->Init(stale);
  VariantClear(&stale);
  EXPECT_EQ(Tree(list), "A[A\\B] C");
  // The flat list and the tree share the objects.
  VARIANT tree;
  ASSERT_TRUE(BuildFolderTree(list, "", &tree));
  EXPECT_EQ(FolderElements(tree)[0].get(), list[0].get());
  VariantClear(&tree);
}

// "\\" alone is a top-level folder whose own path would be the root again.
TEST(FolderTree, LoneBackslashDoesNotContainItself) {
  EXPECT_EQ(Tree(List({"\\", "A"})), "\\ A");
}

// Every name twice, at every level: both copies get the same children, and
// the work does not double with each level.
TEST(FolderTree, DuplicateNamesShareTheirChildren) {
  EXPECT_EQ(Tree(List({"A", "a", "A\\B", "A\\b"})), "A[A\\B A\\b] a[A\\B A\\b]");
  std::vector<std::string> paths;
  std::string path;
  for (int i = 0; i < 40; ++i) {
    path += (i ? "\\" : "") + std::string("L");
    paths.push_back(path);
    paths.push_back(path);
  }
  FolderRefs list = List(paths);
  VARIANT tree;
  ASSERT_TRUE(BuildFolderTree(list, "", &tree));
  EXPECT_EQ(Describe(tree, 2), "L[L\\L[...] L\\L[...]] L[L\\L[...] L\\L[...]]");
  VariantClear(&tree);
  VARIANT sub;
  list.back()->get_SubFolders(&sub);
  EXPECT_TRUE(FolderElements(sub).empty());
  VariantClear(&sub);
  list[list.size() - 4]->get_SubFolders(&sub);
  EXPECT_EQ(FolderElements(sub).size(), 2u);
  VariantClear(&sub);
}

TEST(FolderTree, DepthIsCapped) {
  std::vector<std::string> paths;
  std::string path;
  for (int i = 0; i < 100; ++i) {
    path += (i ? "\\" : "") + std::string("L");
    paths.push_back(path);
  }
  FolderRefs list = List(paths);
  VARIANT tree;
  ASSERT_TRUE(BuildFolderTree(list, "", &tree));
  int depth = 0;
  for (FolderRefs level = FolderElements(tree); !level.empty(); ++depth) {
    VARIANT sub;
    level[0]->get_SubFolders(&sub);
    level = FolderElements(sub);
    VariantClear(&sub);
  }
  VariantClear(&tree);
  EXPECT_EQ(depth, kMaxFolderTreeDepth);
}

}  // namespace
