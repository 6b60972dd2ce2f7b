// The Graph folder tree read level by level into Imap4Folder objects, and
// create, delete and rename, against the scripted server with the real
// request object.
#include <gtest/gtest.h>

#include "client/imap4_folder_tree.h"
#include "tests/exchange/support/graph_client_fixture.h"

namespace qp::test {
namespace {

using GraphFolders = GraphEndpointTest;

// The name is put into the JSON as it is, so a caller has to escape it: the folder X "y" is passed
// with a backslash before each quote. The child count decides whether the walk asks for the
// folder's children.
std::string FolderJson(const std::string& id, const std::string& name, int children) {
  return R"({"id":")" + id + R"(","displayName":")" + name + R"(","parentFolderId":"AQMkRoot","childFolderCount":)" +
         std::to_string(children) + R"(,"unreadItemCount":0,"totalItemCount":3,"isHidden":false})";
}
// A non-empty next adds the link to the following page, given as a full address; without it the
// page is the last one.
std::string FoldersJson(const std::vector<std::string>& folders, const std::string& next = "") {
  std::string out = R"({"@odata.context":"https://graph.microsoft.com/v1.0/$metadata#users('alice')/mailFolders","value":[)";
  for (size_t i = 0; i < folders.size(); ++i) out += (i ? "," : "") + folders[i];
  return out + "]" + (next.empty() ? "" : R"(,"@odata.nextLink":")" + next + "\"") + "}";
}
// One line per folder in list order, so a comparison covers the order of the list as well as the
// paths.
std::string Paths(const client::FolderList& list) {
  std::string out;
  for (const auto& f : list) {
    ScriptHost h(f.get());
    out += h.Get("FullPath") + "|" + h.Get("LocalPath") + "|" + h.Get("Name") + "|" + h.Get("UID") + "\n";
  }
  return out;
}

TEST_F(GraphFolders, TheTreeIsReadLevelByLevelAcrossPagesAndTheInboxIsSelected) {
  // Used both in the link of the first page and in the next expected request, which shows that the
  // link is followed as given.
  const std::string top2 = "mailFolders?$skip=2";
  // Both top-level pages are read before any children. AArch and AB report no children and are not
  // asked. AX names AWork, its own parent, as its child, which makes a cycle that the walk has to
  // break.
  ConnectVia({At("GET", "mailFolders?$top=128",
                 FoldersJson({FolderJson("AInbox", "Inbox", 1), FolderJson("AArch", "Archive", 0)},
                             std::string(kEndpoint) + top2)),
              At("GET", top2, FoldersJson({FolderJson("AWork", "Work", 1)})),
              At("GET", "mailFolders/AInbox/childFolders?$top=128", FoldersJson({FolderJson("AB", "B", 0)})),
              At("GET", "mailFolders/AWork/childFolders?$top=128", FoldersJson({FolderJson("AX", "X \\\"y\\\"", 1)})),
              At("GET", "mailFolders/AX/childFolders?$top=128", FoldersJson({FolderJson("AWork", "Work", 1)})),
              At("GET", "mailFolders/AInbox", GraphInboxJson())});
  ASSERT_EQ(Host().Call("RefreshFolders"), S_OK) << Description();
  // Each folder is followed by its descendants, although Work was read before the children of
  // Inbox. AWork appears once, at its first place, and not again below AX. FullPath joins the
  // names with a slash and LocalPath with a backslash.
  EXPECT_EQ(Paths(session_.impl->State().folderList),
            "Inbox|Inbox|Inbox|AInbox\nInbox/B|Inbox\\B|B|AB\nArchive|Archive|Archive|AArch\n"
            "Work|Work|Work|AWork\nWork/X \"y\"|Work\\X \"y\"|X \"y\"|AX\n"
            );
  // The count goes to the inbox found by the walk.
  EXPECT_EQ(Host().Get("GetMailCount"), "60");
  EXPECT_EQ(Finish(), "");
}

TEST_F(GraphFolders, CreateDeleteAndRenameSendTheirBodiesAndUpdateThePaths) {
  HttpExchange create = At("POST", "mailFolders/AParent/childFolders", FolderJson("ANew", "Q&s \u00fc", 0), 201);
  create.expect.body = [](const std::string& b) { return b == "{\"displayName\": \"Q&s \xc3\xbc\", \"isHidden\": false}"; };
  HttpExchange rename = At("PATCH", "mailFolders/AB", FolderJson("AB", "Y", 1));
  rename.expect.body = [](const std::string& b) { return b == "{\"displayName\": \"Y\"}"; };
  // Builds the chain A, A/B, A/B/C, so that a rename in the middle has both a parent to keep and a
  // descendant to update.
  ConnectVia({At("GET", "mailFolders?$top=128", FoldersJson({FolderJson("AA", "A", 1)})),
              At("GET", "mailFolders/AA/childFolders?$top=128", FoldersJson({FolderJson("AB", "B", 1)})),
              At("GET", "mailFolders/AB/childFolders?$top=128", FoldersJson({FolderJson("AC", "C", 0)})), create,
              rename, At("DELETE", "mailFolders/AC", "", 204)});
  ASSERT_EQ(Host().Call("RefreshFolders"), S_OK) << Description();
  const client::FolderList& list = session_.impl->State().folderList;
  ASSERT_EQ(list.size(), 3u);
  frame::ComPtr<IImap4Folder> parent;
  ASSERT_EQ(CoCreateInstance(CLSID_Imap4Folder, nullptr, CLSCTX_ALL, IID_IImap4Folder, parent.put_void()), S_OK);
  // This parent has an id but no path and is not part of the tree read above, so the path of the
  // new folder is its name alone.
  ScriptHost(parent.get()).Put("UID", Text("AParent"));
  Var made;
  ASSERT_EQ(Host().Call("CreateFolder", {Object(parent.get()), Text("Q&s \xc3\xbc")}, &made.v), S_OK) << Description();
  ASSERT_EQ(V_VT(&made.v), VT_DISPATCH);
  EXPECT_EQ(ScriptHost(made.v.pdispVal).Get("FullPath"), "Q&s \xc3\xbc");

  // These pointers hold references of their own. list refers to the client's live state, so its
  // entries should not be relied on while later calls change the folders.
  frame::ComPtr<IImap4Folder> b = list[1];
  frame::ComPtr<IImap4Folder> c = list[2];
  ASSERT_EQ(Host().Call("RenameFolder", {Object(b.get()), Text("Y")}), S_OK) << Description();
  // Only the last part of the path changes. The folder below follows in the same call, A/B/C
  // becoming A/Y/C, without the tree being read again.
  EXPECT_EQ(ScriptHost(b.get()).Get("FullPath"), "A/Y");
  EXPECT_EQ(ScriptHost(b.get()).Get("LocalPath"), "A\\Y");
  EXPECT_EQ(ScriptHost(c.get()).Get("FullPath"), "A/Y/C");
  ASSERT_EQ(Host().Call("DeleteFolder", {Object(c.get())}), S_OK) << Description();
  EXPECT_EQ(Finish(), "");
}

TEST_F(GraphFolders, TheWalkStopsDescendingAtTheTreesDepth) {
  // Every folder claims one child, the deepest one included, so only the depth limit can end this
  // walk.
  std::vector<HttpExchange> script = {At("GET", "mailFolders?$top=128", FoldersJson({FolderJson("id0", "F", 1)}))};
  // Together with the top level this makes kMaxFolderTreeDepth exchanges. With a depth of 3, the
  // requests would be the top level, id0 and id1; id2 would be listed, but its children not asked
  // for.
  for (int i = 0; i + 1 < kMaxFolderTreeDepth; ++i)
    script.push_back(At("GET", "mailFolders/id" + std::to_string(i) + "/childFolders?$top=128",
                        FoldersJson({FolderJson("id" + std::to_string(i + 1), "F", 1)})));
  ConnectVia(script);
  ASSERT_EQ(Host().Call("RefreshFolders"), S_OK) << Description();
  EXPECT_EQ(session_.impl->State().folderList.size(), static_cast<size_t>(kMaxFolderTreeDepth));
  EXPECT_EQ(Finish(), "");
}

}  // namespace
}  // namespace qp::test
