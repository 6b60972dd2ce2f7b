// The folder methods against a real Dovecot in both layouts (LAYOUT=fs with
// "/" and Maildir++ with "."), through IDispatch by name: the tree and the
// subscriptions as doveadm sees them, create, rename and delete of nested
// and non-ASCII names (their server names as glibc's UTF-7-IMAP writes
// them), and the select of every folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "tests/client/support/script_host.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/peers_dovecot.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::DovecotPeer;
using qp::test::Long;
using qp::test::Object;
using qp::test::ScriptHost;
using qp::test::Text;
using qp::test::Var;
using Names = std::set<std::string>;

// Starts a server for each test, seeds it with doveadm and connects the client to it over
// 127.0.0.1. Tree walks GetFolderList and SubFolderList into a flat list, which the tests read by
// property name and compare with DoveadmList as sets of full paths. Path builds the names, so the
// same test serves both delimiters, and ImapUtf7 gets the expected server names from outside the
// client's own encoder. The server must be up and seeded before Connect, and the client is dropped
// before the server at the end.
const char kMarz[] = "M\xc3\xa4rz";                 // März
const char kArger[] = "\xc3\x84rger \xe2\x82\xac";  // Ärger €

// The name goes in without a line end, so the answer holds the encoded name and nothing else. A
// failed run is recorded, but the function still returns what it has.
std::string ImapUtf7(const std::string& utf8) {
  std::string out;
  EXPECT_EQ(qp::test::RunProgram({"iconv", "-f", "UTF-8", "-t", "UTF-7-IMAP"}, utf8, &out), 0);
  return out;
}

// A set makes the comparison independent of the order in which either side lists its folders.
// Empty lines are skipped, so empty output gives an empty set.
Names Lines(const std::string& text) {
  Names names;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.insert(line);
  return names;
}

// Only maildirPlusPlus is passed to the server; delimiter is what the tests expect to find as a
// result, so the two fields have to match.
struct Layout {
  bool maildirPlusPlus;
  char delimiter;
};

class ImapFoldersPeer : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.ok());
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    DovecotPeer::Options options;
    options.maildirPlusPlus = GetParam().maildirPlusPlus;
    dovecot_ = std::make_unique<DovecotPeer>(options);
    std::string error;
    ASSERT_TRUE(dovecot_->Start(&error)) << error;
    // Only the leaves below Work are created, yet the tests look for Work itself, so the parent
    // level has to show up in the tree as well.
    for (const std::string& name : {Path({"Work", "Reports"}), Path({"Work", "Old"}), std::string(kArger),
                                    std::string("Sent Items")})
      ASSERT_EQ(Doveadm({"mailbox", "create", "-u", "alice", name}), 0) << name;
    // Work's Old folder and Sent Items stay unsubscribed, so the comparison of subscriptions sees
    // both states.
    ASSERT_EQ(Doveadm({"mailbox", "subscribe", "-u", "alice", "INBOX", Path({"Work", "Reports"}), kArger}), 0);
    ASSERT_EQ(CoCreateInstance(CLSID_MailClient, nullptr, CLSCTX_ALL, IID_IMailClient, client_.put_void()), S_OK);
    host_ = std::make_unique<ScriptHost>(client_.get());
    ComPtr<IMailServer> server;
    ASSERT_EQ(CoCreateInstance(CLSID_MailServer, nullptr, CLSCTX_ALL, IID_IMailServer, server.put_void()), S_OK);
    ScriptHost settings(server.get());
    settings.Put("Server", Text("127.0.0.1"));
    // The port is known only from the running server, hence the question after Start.
    settings.Put("Port", Long(dovecot_->ImapPort()));
    settings.Put("Protocol", Long(1));
    settings.Put("User", Text("alice"));
    settings.Put("Password", Text("secret"));
    ASSERT_EQ(host_->Call("Connect", {Object(server.get())}), S_OK) << host_->description;
  }
  void TearDown() override {
    host_.reset();
    client_.Reset();
    dovecot_.reset();
    CoUninitialize();
  }

  // A delimiter goes before every level but the first: {"Work", "Old"} gives Work/Old or Work.Old,
  // depending on the layout under test.
  std::string Path(const std::vector<std::string>& levels) const {
    std::string path;
    for (const std::string& level : levels) path += (path.empty() ? "" : std::string(1, GetParam().delimiter)) + level;
    return path;
  }
  int Doveadm(const std::vector<std::string>& args, std::string* out = nullptr) {
    return dovecot_->Doveadm(args, out);
  }
  Names DoveadmList(bool subscribed) {
    std::string out;
    std::vector<std::string> args = {"mailbox", "list", "-u", "alice"};
    if (subscribed) args.push_back("-s");
    EXPECT_EQ(Doveadm(args, &out), 0);
    return Lines(out);
  }

  // Every folder of the tree, depth first, by FullPath.
  std::vector<ComPtr<IDispatch>> Tree() {
    Var list;
    EXPECT_EQ(host_->Call("GetFolderList", {}, &list.v), S_OK) << host_->description;
    std::vector<ComPtr<IDispatch>> out;
    // Without an object in the result the list stays empty, and the caller's comparison then
    // reports the difference.
    if (V_VT(&list.v) == VT_DISPATCH) AddItems(list.v.pdispVal, &out);
    return out;
  }
  // Adds a folder before its subfolders and recurses into each SubFolderList; a collection with a
  // Count of 0 ends the descent. A failed ASSERT leaves only the current level.
  void AddItems(IDispatch* collection, std::vector<ComPtr<IDispatch>>* out) {
    ScriptHost items(collection);
    // Get returns properties as text; stol throws if Count is not a number.
    LONG count = std::stol(items.Get("Count"));
    for (LONG i = 0; i < count; ++i) {
      Var item;
      ASSERT_EQ(items.Call("Item", {Long(i)}, &item.v), S_OK);
      ASSERT_EQ(V_VT(&item.v), VT_DISPATCH);
      // The item variable ends with this pass of the loop, so the list keeps a ComPtr of its own.
      out->push_back(ComPtr<IDispatch>::Share(item.v.pdispVal));
      Var sub;
      ASSERT_EQ(ScriptHost(item.v.pdispVal).Call("SubFolderList", {}, &sub.v), S_OK);
      AddItems(sub.v.pdispVal, out);
    }
  }
  // The pointer returned is borrowed from the tree and is good only while that vector lives. The
  // match is exact, case included, and null means no such folder.
  IDispatch* Find(const std::vector<ComPtr<IDispatch>>& tree, const std::string& fullPath) {
    for (const auto& f : tree)
      if (ScriptHost(f.get()).Get("FullPath") == fullPath) return f.get();
    return nullptr;
  }

  qp::test::LoadedModule module_;
  std::unique_ptr<DovecotPeer> dovecot_;
  ComPtr<IMailClient> client_;
  std::unique_ptr<ScriptHost> host_;
};

TEST_P(ImapFoldersPeer, TreeAndSubscriptionsMatchDoveadm) {
  EXPECT_EQ(host_->Get("Delimiter"), std::string(1, GetParam().delimiter));
  Names all, subscribed;
  for (const auto& f : Tree()) {
    ScriptHost folder(f.get());
    std::string full = folder.Get("FullPath");
    all.insert(full);
    // Boolean properties also arrive as text, hence the comparison with a string.
    if (folder.Get("Subscribed") == "TRUE") subscribed.insert(full);
    // FullPath with the delimiter, LocalPath with backslashes, Name the last level.
    std::string local = full;
    std::replace(local.begin(), local.end(), GetParam().delimiter, '\\');
    EXPECT_EQ(folder.Get("LocalPath"), local);
    // For a top-level name rfind gives npos, and adding 1 wraps to 0, so the whole name is
    // expected. For Work/Old the delimiter is at 4 and the name starts at 5.
    EXPECT_EQ(folder.Get("Name"), full.substr(full.rfind(GetParam().delimiter) + 1));
    EXPECT_EQ(folder.Get("ServerPath"), ImapUtf7(full));
  }
  EXPECT_EQ(all, DoveadmList(false));
  EXPECT_EQ(subscribed, DoveadmList(true));
}

TEST_P(ImapFoldersPeer, CreateRenameDeleteNestedAndNonAscii) {
  // Kept in a variable because work points into it; a temporary would release the folders before
  // CreateFolder uses one.
  auto tree = Tree();
  IDispatch* work = Find(tree, "Work");
  ASSERT_NE(work, nullptr);
  Var made;
  ASSERT_EQ(host_->Call("CreateFolder", {Object(work), Text(kMarz)}, &made.v), S_OK) << host_->description;
  ASSERT_EQ(V_VT(&made.v), VT_DISPATCH);
  ScriptHost folder(made.v.pdispVal);
  std::string full = Path({"Work", kMarz});
  EXPECT_EQ(folder.Get("FullPath"), full);
  EXPECT_EQ(folder.Get("ServerPath"), ImapUtf7(full));
  EXPECT_TRUE(DoveadmList(false).count(full));

  ASSERT_EQ(host_->Call("RenameFolder", {Object(made.v.pdispVal), Text(kArger)}), S_OK) << host_->description;
  std::string renamed = Path({"Work", kArger});
  // The host still wraps the object CreateFolder returned, so this shows that the rename updates
  // that object in place.
  EXPECT_EQ(folder.Get("FullPath"), renamed);
  EXPECT_EQ(folder.Get("ServerPath"), ImapUtf7(renamed));
  Names after = DoveadmList(false);
  EXPECT_TRUE(after.count(renamed));
  EXPECT_FALSE(after.count(full));

  // Top level, then the subscription of the new folder.
  Var top;
  // A null parent creates at the top level. The ampersand in the name has to be encoded for the
  // server and come back plain in doveadm's list.
  ASSERT_EQ(host_->Call("CreateFolder", {Object(nullptr), Text("Neu & alt")}, &top.v), S_OK) << host_->description;
  ASSERT_EQ(host_->Call("SubscribeFolder", {Object(top.v.pdispVal)}), S_OK) << host_->description;
  EXPECT_TRUE(DoveadmList(true).count("Neu & alt"));
  ASSERT_EQ(host_->Call("UnsubscribeFolder", {Object(top.v.pdispVal)}), S_OK) << host_->description;
  EXPECT_FALSE(DoveadmList(true).count("Neu & alt"));

  // The object was renamed in between, so this deletes by the new server name.
  ASSERT_EQ(host_->Call("DeleteFolder", {Object(made.v.pdispVal)}), S_OK) << host_->description;
  ASSERT_EQ(host_->Call("DeleteFolder", {Object(top.v.pdispVal)}), S_OK) << host_->description;
  Names end = DoveadmList(false);
  EXPECT_FALSE(end.count(renamed));
  EXPECT_FALSE(end.count("Neu & alt"));
  // The tree, listed anew, agrees.
  Names listed;
  for (const auto& f : Tree()) listed.insert(ScriptHost(f.get()).Get("FullPath"));
  EXPECT_EQ(listed, end);

  // Refusals of the server and of the arguments.
  EXPECT_EQ(host_->Call("DeleteFolder", {Object(made.v.pdispVal)}), DISP_E_EXCEPTION);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
  // the server's own tagged line, whose tag begins with A.
  EXPECT_EQ(host_->description.rfind("Mail Server: A", 0), 0u) << host_->description;
  // The slash is refused in both layouts, even where the delimiter is a dot.
  for (const char* bad : {"", "a/b", "a:b", "say \"x\"", "a\r\nb"}) {
    Var none;
    EXPECT_NE(host_->Call("CreateFolder", {Object(nullptr), Text(bad)}, &none.v), S_OK) << bad;
    EXPECT_NE(host_->description.find("CreateFolder [FolderName]"), std::string::npos) << bad;
  }
}

TEST_P(ImapFoldersPeer, SelectEachFolder) {
  // The temporary tree lives until the loop ends, so each folder stays valid while it is selected.
  for (const auto& f : Tree()) {
    ScriptHost folder(f.get());
    std::string full = folder.Get("FullPath");
    ASSERT_EQ(host_->Call("SelectFolder", {Object(f.get())}), S_OK) << full << host_->description;
    EXPECT_EQ(host_->Get("SelectedFolder"), full);
  }
  std::string conversation = host_->Get("Conversation");
  // The log has to show the folder's name in its encoded form, quoted, in a LIST command.
  EXPECT_NE(conversation.find("LIST \"\" \"" + ImapUtf7(kArger) + "\"\r\n"), std::string::npos);
}

// Test name suffixes may hold only letters, digits and underscores, so the plus signs are spelled
// out.
INSTANTIATE_TEST_SUITE_P(Layouts, ImapFoldersPeer,
                         ::testing::Values(Layout{false, '/'}, Layout{true, '.'}),
                         [](const auto& info) { return info.param.maildirPlusPlus ? "MaildirPlusPlus" : "Fs"; });

}  // namespace
