// The IMAP4 folder logic against scripted answers: the commands it sends,
// the flat list it builds (placeholders, subscriptions, flags) and how each
// operation changes the list and the client.
#include "client/imap_folders.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "client/imap4_folder_tree.h"
#include "client/mail_client.h"
#include "frame/com_object.h"
#include "frame/companion.h"
#include "frame/com_ptr.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace qp::client {
namespace {

using frame::ComPtr;
using qp::test::U16;
using qp::test::U8;

// Answers commands from a script: each answer is the untagged data and
// the status; the tagged line is made up the way Dovecot writes it.
class ScriptedImap final : public ImapCommands {
 public:
  // The defaults describe plain success, so {""} is an OK without data. Setting fail makes Run
  // return false like a broken connection, which is a different case from a NO or BAD status.
  struct Answer {
    std::string data;
    std::string status = "OK";
    bool fail = false;
  };
  // Records the command before looking at the script, so a command that fails still shows in sent.
  // With no answer left it returns false and leaves the reply alone, which turns an unplanned
  // command into a failure.
  bool Run(const std::string& command, Reply* reply) override {
    sent.push_back(command);
    if (answers.empty()) return false;
    Answer a = answers.front();
    answers.pop_front();
    if (a.fail) return false;
    reply->status = a.status;
    reply->text = a.data + "A0001 " + a.status + " Done (0.001 + 0.000 secs).\r\n";
    // Marks where the untagged data ends and the tagged line begins. For the line * LIST () "/" a
    // with its line end this is 17.
    reply->dataLength = a.data.size();
    return true;
  }
  std::deque<Answer> answers;
  std::vector<std::string> sent;
};

// The getter is passed as a member pointer, so one helper reads every text property. The BSTR
// belongs to the caller and is freed after conversion.
std::string Text(IImap4Folder* folder, HRESULT (STDMETHODCALLTYPE IImap4Folder::*get)(BSTR*)) {
  BSTR value = nullptr;
  (folder->*get)(&value);
  std::string text = U8(value);
  SysFreeString(value);
  return text;
}

// VARIANT_TRUE is -1, not 1, hence the comparison with the constant. A getter that sets nothing
// reads as false.
bool Flag(IImap4Folder* folder, HRESULT (STDMETHODCALLTYPE IImap4Folder::*get)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  (folder->*get)(&value);
  return value == VARIANT_TRUE;
}

// "FullPath=ServerPath,LocalPath,Name,flags[,n][,s]" per folder.
std::string Describe(IImap4Folder* f) {
  std::string out = Text(f, &IImap4Folder::get_FullPath) + "=" + Text(f, &IImap4Folder::get_ServerPath) + "," +
                    Text(f, &IImap4Folder::get_LocalPath) + "," + Text(f, &IImap4Folder::get_Name) + "," +
                    Text(f, &IImap4Folder::get_IMAP4FolderFlags);
  // Printed apart from the flag text because the two differ: a server's \Noselect and a
  // placeholder's \NoSelect both have to set this property.
  if (Flag(f, &IImap4Folder::get_NoSelect)) out += ",n";
  if (Flag(f, &IImap4Folder::get_Subscribed)) out += ",s";
  return out;
}

class ImapFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.ok());
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(frame::CreateObject<CMailClient>(nullptr, IID_IMailClient, client_.put_void()), S_OK);
    // Borrowed view of the object client_ owns, needed to reach the state behind the interface.
    // The cast holds because the line above created exactly this class, and the pointer is dead
    // once TearDown resets client_.
    impl_ = static_cast<CMailClient*>(client_.get());
  }
  void TearDown() override {
    client_.Reset();
    CoUninitialize();
  }
  // Keeps the stored order, so the tests also pin down where new entries and placeholders go.
  std::string List() const {
    std::string out;
    for (const auto& f : impl_->State().folderList) out += Describe(f.get()) + "\n";
    return out;
  }
  // Queues the LIST answer and then the LSUB answer, the order in which a refresh asks. While the
  // list is still marked valid nothing is sent, and both answers would stay queued for later
  // commands.
  bool Refresh(const std::string& list, const std::string& lsub = "") {
    imap_.answers.push_back({list});
    imap_.answers.push_back({lsub});
    return ImapRefreshFolderList(*impl_, imap_);
  }

  qp::test::LoadedModule module_;
  ComPtr<IMailClient> client_;
  CMailClient* impl_ = nullptr;
  ScriptedImap imap_;
};

TEST_F(ImapFolders, RefreshBuildsTheFlatList) {
  // The names come as an atom, a quoted string, a literal of 9 bytes (My Things) and an encoded
  // name. In the LSUB answer, inbox has to mark INBOX despite its case, and gone, which LIST did
  // not name, must not create a folder.
  ASSERT_TRUE(Refresh("* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
                      "* LIST (\\HasNoChildren \\Noselect) \"/\" \"Work/Reports\"\r\n"
                      "* LIST () \"/\" {9}\r\nMy Things\r\n"
                      "* LIST () \"/\" \"&AMQ-rger/Gr&APw-n\"\r\n",
                      "* LSUB () \"/\" inbox\r\n* LSUB () \"/\" \"My Things\"\r\n* LSUB () \"/\" gone\r\n"));
  EXPECT_EQ(imap_.sent, (std::vector<std::string>{"LIST \"\" \"*\"", "LSUB \"\" \"*\""}));
  EXPECT_EQ(List(),
            "INBOX=INBOX,INBOX,INBOX,(\\HasNoChildren),s\n"
            "Work/Reports=Work/Reports,Work\\Reports,Reports,(\\HasNoChildren \\Noselect),n\n"
            "My Things=My Things,My Things,My Things,(),s\n"
            "\xc3\x84rger/Gr\xc3\xbcn=&AMQ-rger/Gr&APw-n,\xc3\x84rger\\Gr\xc3\xbcn,Gr\xc3\xbcn,()\n"
            // Placeholders carry their server name in the server's form.
            "Work=Work,Work,Work,\\NoSelect,n\n"
            "\xc3\x84rger=&AMQ-rger,\xc3\x84rger,\xc3\x84rger,\\NoSelect,n\n");
  EXPECT_TRUE(impl_->State().folderListValid);
  // Current: nothing is sent again.
  EXPECT_TRUE(ImapRefreshFolderList(*impl_, imap_));
  // Still the LIST and LSUB of the first refresh.
  EXPECT_EQ(imap_.sent.size(), 2u);
}

TEST_F(ImapFolders, TaggedLineAndNilDelimiter) {
  // A NUL delimiter means that names have no levels; with a slash the same name would be split and
  // get a placeholder for a.
  impl_->State().delimiter = '\0';  // the server answered NIL: no hierarchy
  ASSERT_TRUE(Refresh("* LIST () NIL \"a/b.c\"\r\n"));
  // No splitting, no placeholders, and the "Done (0.001 + ...)" line is no folder.
  EXPECT_EQ(List(), "a/b.c=a/b.c,a/b.c,a/b.c,()\n");
}

TEST_F(ImapFolders, CaseOnlyDifferentNamesStayApartOnSubscribe) {
  // Only the lower-case folder is subscribed, so a match that ignores case would wrongly mark Work
  // too. INBOX is the one name compared without regard to case.
  ASSERT_TRUE(Refresh("* LIST () \"/\" Work\r\n* LIST () \"/\" work\r\n", "* LSUB () \"/\" work\r\n"));
  EXPECT_EQ(List(), "Work=Work,Work,Work,()\nwork=work,work,work,(),s\n");
}

// A folder far deeper than a tree can show gets placeholders only for the
// levels a tree shows; its own entry stays in the list.
TEST_F(ImapFolders, PlaceholdersStopWhereTheTreeDoes) {
  // 10000 levels, 19999 bytes: the first a and 9999 times "/a".
  std::string name = "a";
  for (int i = 1; i < 10000; ++i) name += "/a";
  ASSERT_TRUE(Refresh("* LIST () \"/\" \"" + name + "\"\r\n"));
  const auto& list = impl_->State().folderList;
  // One entry for the listed folder and one placeholder for each level down to the limit.
  ASSERT_EQ(list.size(), 1u + kMaxFolderTreeDepth);
  EXPECT_EQ(Text(list[0].get(), &IImap4Folder::get_FullPath), name);
  // Placeholders are added from the top down, so the last entry is the path with exactly
  // kMaxFolderTreeDepth levels.
  std::string deepest = "a";
  for (int i = 1; i < kMaxFolderTreeDepth; ++i) deepest += "/a";
  EXPECT_EQ(Text(list.back().get(), &IImap4Folder::get_FullPath), deepest);
  EXPECT_TRUE(Flag(list.back().get(), &IImap4Folder::get_NoSelect));
}

TEST_F(ImapFolders, RefreshFailures) {
  imap_.answers.push_back({"", "NO"});
  EXPECT_FALSE(ImapRefreshFolderList(*impl_, imap_));
  // The status word is kept as the server code, and the tagged line becomes the description with
  // "Mail Server: " before it.
  EXPECT_EQ(impl_->m_ServerCode, "NO");
  EXPECT_EQ(impl_->m_LastErrorDescription, "Mail Server: A0001 NO Done (0.001 + 0.000 secs).\r\n");
  // A refused LSUB marks nothing and fails nothing.
  ASSERT_TRUE(Refresh("* LIST () \"/\" a\r\n", ""));
  // Marked stale by hand; otherwise the refresh would return true without sending anything and the
  // new answers would go unused.
  impl_->State().folderListValid = false;
  imap_.answers = {{"* LIST () \"/\" a\r\n"}, {"", "BAD"}};
  EXPECT_TRUE(ImapRefreshFolderList(*impl_, imap_));
  EXPECT_EQ(List(), "a=a,a,a,()\n");
  // A broken connection during LSUB fails the refresh instead of reporting
  // an empty list as current.
  impl_->State().folderListValid = false;
  imap_.answers = {{"* LIST () \"/\" a\r\n"}, {"", "OK", true}};
  EXPECT_FALSE(ImapRefreshFolderList(*impl_, imap_));
  EXPECT_FALSE(impl_->State().folderListValid);
  // The folder that LIST did deliver is dropped as well, so no list with unknown subscriptions is
  // left behind.
  EXPECT_EQ(List(), "");
}

TEST_F(ImapFolders, CreateDeleteRenameCommands) {
  // On the wire the backslash is doubled inside the quotes; the folder's name is A\B with a single
  // one.
  ASSERT_TRUE(Refresh("* LIST () \"/\" \"A\\\\B\"\r\n"));
  ComPtr<IImap4Folder> parent = impl_->State().folderList[0];
  // Drops the LIST and LSUB of the refresh, so the comparison below holds just the four commands
  // of this test.
  imap_.sent.clear();
  imap_.answers = {{""}, {""}, {""}, {""}};
  ComPtr<IImap4Folder> made = ImapCreateFolder(*impl_, imap_, parent.get(), "M\xc3\xa4rz \"1\"");
  ASSERT_TRUE(made);
  // The server path holds the encoded name with plain quotes; escaping is added only when a
  // command is built. Nothing follows the last comma because a new folder has no flags yet.
  EXPECT_EQ(Describe(made.get()), "A\\B/M\xc3\xa4rz \"1\"=A\\B/M&AOQ-rz \"1\",A\\B\\M\xc3\xa4rz \"1\",M\xc3\xa4rz \"1\",");
  EXPECT_EQ(impl_->State().folderList.size(), 2u) << "appended while the list is current";
  ComPtr<IImap4Folder> top = ImapCreateFolder(*impl_, imap_, nullptr, "Top");
  ASSERT_TRUE(top);
  // The new name replaces the last level only, and the parent part of the path stays.
  EXPECT_TRUE(ImapRenameFolder(*impl_, imap_, made.get(), "Mai"));
  EXPECT_EQ(Describe(made.get()), "A\\B/Mai=A\\B/Mai,A\\B\\Mai,Mai,");
  // The object is updated at once, but the list is marked stale, so the next refresh asks the
  // server again.
  EXPECT_FALSE(impl_->State().folderListValid);
  EXPECT_TRUE(ImapDeleteFolder(*impl_, imap_, top.get()));
  // Backslashes and quotes are escaped the same way in every command.
  EXPECT_EQ(imap_.sent, (std::vector<std::string>{
                            "CREATE \"A\\\\B/M&AOQ-rz \\\"1\\\"\"",
                            "CREATE \"Top\"",
                            "RENAME \"A\\\\B/M&AOQ-rz \\\"1\\\"\" \"A\\\\B/Mai\"",
                            "DELETE \"Top\"",
                        }));
  // Creating Top had made it three; the parent and the renamed folder remain.
  EXPECT_EQ(impl_->State().folderList.size(), 2u) << "Top removed again";
}

TEST_F(ImapFolders, SelectAndSubscribe) {
  ASSERT_TRUE(Refresh("* LIST () \".\" \"INBOX.Sent Items\"\r\n"));
  ComPtr<IImap4Folder> folder = impl_->State().folderList[0];
  imap_.sent.clear();
  // Three answers for four calls: the repeated subscribe must not use one, or the unsubscribe
  // would find the script empty and fail.
  imap_.answers = {{""}, {""}, {""}};
  // Select succeeds on OK even when the server lists nothing.
  EXPECT_TRUE(ImapSelectFolder(*impl_, imap_, folder.get()));
  EXPECT_EQ(impl_->State().selectedFolderPath, "INBOX.Sent Items");
  EXPECT_EQ(impl_->State().selectedFolderName, "INBOX.Sent Items");
  EXPECT_TRUE(ImapSetSubscribed(*impl_, imap_, folder.get(), true));
  EXPECT_TRUE(ImapSetSubscribed(*impl_, imap_, folder.get(), true)) << "already: nothing sent";
  EXPECT_TRUE(ImapSetSubscribed(*impl_, imap_, folder.get(), false));
  EXPECT_EQ(imap_.sent, (std::vector<std::string>{"LIST \"\" \"INBOX.Sent Items\"", "SUBSCRIBE \"INBOX.Sent Items\"",
                                                  "UNSUBSCRIBE \"INBOX.Sent Items\""}));
  // A refusal leaves the mark.
  imap_.answers = {{"", "NO"}};
  EXPECT_FALSE(ImapSetSubscribed(*impl_, imap_, folder.get(), true));
  // The mark follows the server's answer, so after NO the folder still counts as unsubscribed.
  EXPECT_FALSE(Flag(folder.get(), &IImap4Folder::get_Subscribed));
  EXPECT_EQ(impl_->m_ServerCode, "NO");
}

TEST_F(ImapFolders, ServerPathWithLineBreakIsNeverSent) {
  ComPtr<IImap4Folder> folder;
  // Made on its own instead of by a listing, so that the test can give it any server path.
  ASSERT_EQ(frame::CreateCompanion(CLSID_Imap4Folder, IID_IImap4Folder, folder.put()), S_OK);
  BSTR bad = SysAllocString(u"x\r\nA0099 DELETE INBOX");
  // The setter's result is not looked at: the point is that each operation checks the path when it
  // builds its command.
  folder->put_ServerPath(bad);
  SysFreeString(bad);
  // Lambdas without captures convert to plain function pointers, which gives five operations with
  // different arguments one signature. The double negation turns the folder pointer of
  // ImapCreateFolder into a bool.
  struct Row {
    bool (*op)(CMailClient&, ImapCommands&, IImap4Folder*);
    const char* label;
  } rows[] = {
      {[](CMailClient& c, ImapCommands& i, IImap4Folder* f) { return ImapDeleteFolder(c, i, f); }, "DeleteFolder [oFolder]"},
      {[](CMailClient& c, ImapCommands& i, IImap4Folder* f) { return ImapSelectFolder(c, i, f); }, "SelectFolder [oFolder]"},
      {[](CMailClient& c, ImapCommands& i, IImap4Folder* f) { return ImapSetSubscribed(c, i, f, true); },
       "SubscribeFolder [oFolder]"},
      {[](CMailClient& c, ImapCommands& i, IImap4Folder* f) { return ImapRenameFolder(c, i, f, "n"); },
       "RenameFolder [oFolder]"},
      {[](CMailClient& c, ImapCommands& i, IImap4Folder* f) { return !!ImapCreateFolder(c, i, f, "n"); },
       "CreateFolder [RootFolder]"},
  };
  for (const Row& r : rows) {
    EXPECT_FALSE(r.op(*impl_, imap_, folder.get())) << r.label;
    EXPECT_EQ(impl_->m_NativeErrorCode, 87u);
    // The label names the argument at fault; for CreateFolder that is RootFolder, since the bad
    // path belongs to the parent.
    EXPECT_NE(impl_->m_LastErrorDescription.find(r.label), std::string::npos) << impl_->m_LastErrorDescription;
  }
  // No answers were queued, but Run notes a command even when it fails, so an empty list proves
  // that none got that far.
  EXPECT_TRUE(imap_.sent.empty());
}

TEST(ImapFolderPaths, SplitJoinAndNames) {
  // A delimiter at the end yields an empty last level instead of being dropped.
  EXPECT_EQ(SplitFolderPath("a/b/", '/'), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(SplitFolderPath("a/b", '\0'), (std::vector<std::string>{"a/b"}));
  EXPECT_EQ(JoinFolderPath({"a", "b", "c"}, 2, '.'), "a.b");
  // The count says how many leading levels to join, and 0 means all of them, not none.
  EXPECT_EQ(JoinFolderPath({"a", "b"}, 0, '.'), "a.b");
  EXPECT_EQ(JoinFolderPath({}, 0, '.'), "");
  EXPECT_EQ(FolderNameOf("a/b", '/'), "b");
  // Nothing follows the last delimiter, so the whole path is returned in place of an empty name.
  EXPECT_EQ(FolderNameOf("a/", '/'), "a/");
  EXPECT_EQ(FolderNameOf("a.b", '\0'), "a.b");
  EXPECT_EQ(LocalPathOf("a.b.c", '.'), "a\\b\\c");
}

}  // namespace
}  // namespace qp::client
