// Message and folder changes over Exchange Web Services: the exact request
// of each, what the MailInfo and the folder objects become, and failures
// that leave them as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/byte_variant.h"
#include "exchange/com_text.h"
#include "tests/client/support/event_sink.h"
#include "tests/exchange/support/ews_client_fixture.h"
#include "tests/exchange/support/ews_item_answers.h"

namespace qp::test {
namespace {

using exchange::Bstr;

// Drives message and folder changes against a scripted server, then checks the exact request and
// the objects passed in. SetUp only builds a MailInfo and a folder; a test connects itself with
// ConnectWith, because the starting folder list differs from test to test. After that the pattern
// is to queue an answer, make the change, and read the recorded request, the object's properties
// or the client's folder list. Failure tests also check that the objects or the list did not move.
class EwsChanges : public EwsClientTest {
 protected:
  // Connects with the given top-level folders and optional settings, then drops the recorded
  // requests so that the test's own begin at index 0. A failed ASSERT in here ends this helper,
  // not the test that called it.
  void ConnectWith(std::vector<AnswerFolder> folders, std::vector<std::pair<const char*, VARIANT>> puts = {}) {
    Answer(FindFolderAnswer(folders));
    ASSERT_EQ(Connect(std::move(puts)), S_OK) << Description();
    Script().requests.clear();
  }
  void SetUp() override {
    EwsClientTest::SetUp();
    ASSERT_EQ(CoCreateInstance(CLSID_MailInfo, nullptr, CLSCTX_ALL, IID_IMailInfo, info_.put_void()), S_OK);
    info_->put_UIDL(Bstr("AAMk&1").get());
    info_->put_ChangeKey(Bstr("CQ1").get());
    // Built apart from the client's list. Even when a test lists a folder with the same id, this
    // is another object, so the client has to match the two by id.
    folder_ = Folder("AAWork&1", "Inbox/Work");
  }
  void TearDown() override {
    info_.Reset();
    folder_.Reset();
    EwsClientTest::TearDown();
  }
  // Sets the id, the fixed change key FK1 and the full path. The name is not set here, so tests
  // that change a folder show what the client derives from the path.
  static frame::ComPtr<IImap4Folder> Folder(const std::string& uid, const std::string& path) {
    frame::ComPtr<IImap4Folder> folder;
    EXPECT_EQ(CoCreateInstance(CLSID_Imap4Folder, nullptr, CLSCTX_ALL, IID_IImap4Folder, folder.put_void()), S_OK);
    folder->put_UID(Bstr(uid).get());
    folder->put_ChangeKey(Bstr("FK1").get());
    folder->put_FullPath(Bstr(path).get());
    return folder;
  }
  // The end is a parameter because the CreateItem request closes its envelope with line breaks,
  // unlike the other requests here.
  static std::string Body(const std::string& element, const std::string& end = "</s:Body></s:Envelope>") {
    return EnvelopeStart() + Header() + "<s:Body>" + element + end;
  }
  // Reads a property through IDispatch as text, so a boolean comes back as TRUE or FALSE.
  std::string Info(const char* property) { return ScriptHost(info_.get()).Get(property); }
  frame::ComPtr<IMailInfo> info_;
  frame::ComPtr<IImap4Folder> folder_;
};

// Being a std::string, it lets a concatenation start with a plain literal, as the expected
// requests below do.
const std::string kMs = kMessagesNs;

TEST_F(EwsChanges, EachMessageChangeSendsItsRequestAndUpdatesTheMailInfo) {
  struct Case {
    const char* method;
    // A plain function pointer, which lambdas without captures convert to. The arguments are built
    // anew for the call, once the MailInfo and folder exist.
    std::vector<VARIANT> (*args)(IMailInfo*, IImap4Folder*);
    const char* op;
    std::string element;
    // The texts expected in the MailInfo's Deleted and Read after the change.
    const char *deleted, *read;
  };
  // Copy, Move and Delete name the message by id alone, while MarkAsRead sends the change key too.
  // Move marks the MailInfo deleted just as Delete does, since the message has left its folder;
  // Copy leaves it unmarked.
  std::vector<Case> cases = {
      {"Copy", [](IMailInfo* i, IImap4Folder* f) { return std::vector<VARIANT>{Object(i), Object(f)}; }, "CopyItem",
       "<CopyItem xmlns=\"" + kMs +
           "\"><ToFolderId><t:FolderId Id=\"AAWork&amp;1\"/></ToFolderId><ItemIds><t:ItemId Id=\"AAMk&amp;1\" />"
           "</ItemIds></CopyItem>",
       "FALSE", "FALSE"},
      {"Move", [](IMailInfo* i, IImap4Folder* f) { return std::vector<VARIANT>{Object(i), Object(f)}; }, "MoveItem",
       "<MoveItem xmlns=\"" + kMs +
           "\"><ToFolderId><t:FolderId Id=\"AAWork&amp;1\"/></ToFolderId><ItemIds><t:ItemId Id=\"AAMk&amp;1\" />"
           "</ItemIds></MoveItem>",
       "TRUE", "FALSE"},
      {"Delete", [](IMailInfo* i, IImap4Folder*) { return std::vector<VARIANT>{Object(i)}; }, "DeleteItem",
       "<DeleteItem DeleteType=\"HardDelete\" xmlns=\"" + kMs +
           "\"><ItemIds><t:ItemId Id=\"AAMk&amp;1\"/></ItemIds></DeleteItem>",
       "TRUE", "FALSE"},
      {"MarkAsRead", [](IMailInfo* i, IImap4Folder*) { return std::vector<VARIANT>{Object(i), Bool(VARIANT_TRUE)}; },
       "UpdateItem",
       "<UpdateItem MessageDisposition=\"SaveOnly\" ConflictResolution=\"AutoResolve\"  xmlns=\"" + kMs +
           "\"> <ItemChanges><t:ItemChange><t:ItemId Id=\"AAMk&amp;1\" ChangeKey=\"CQ1\" /><t:Updates>"
           "<t:SetItemField><t:FieldURI FieldURI=\"message:IsRead\"/><t:Message><t:IsRead>true</t:IsRead>"
           "</t:Message></t:SetItemField></t:Updates></t:ItemChange></ItemChanges></UpdateItem>",
       "FALSE", "TRUE"},
  };
  ConnectWith({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Move leaves Deleted at TRUE, and Delete sends nothing for a message already marked deleted.
    // Without this reset the Delete row would find no request.
    info_->put_Deleted(VARIANT_FALSE);
    info_->put_Read(VARIANT_FALSE);
    Script().requests.clear();
    Answer(SuccessAnswer(c.op));
    ASSERT_EQ(session_.host->Call(c.method, c.args(info_.get(), folder_.get())), S_OK) << Description();
    ASSERT_EQ(Script().requests.size(), 1u);
    EXPECT_EQ(Script().requests[0].body, Body(c.element));
    EXPECT_EQ(WellFormed(Script().requests[0].body), "");
    EXPECT_EQ(Info("Deleted"), c.deleted);
    EXPECT_EQ(Info("Read"), c.read);
    // The MailInfo keeps its old id in each row, after a move as well.
    EXPECT_EQ(Info("UIDL"), "AAMk&1");
  }
}

// No answer is queued: the client has to see from the MailInfo alone that there is nothing to
// change, and still report success.
TEST_F(EwsChanges, RepeatedChangesOfTheSameStateSendNothing) {
  ConnectWith({});
  info_->put_Deleted(VARIANT_TRUE);
  info_->put_Read(VARIANT_TRUE);
  EXPECT_EQ(session_.client->Delete(info_.get()), S_OK);
  EXPECT_EQ(session_.client->MarkAsRead(info_.get(), VARIANT_TRUE), S_OK);
  EXPECT_TRUE(Script().requests.empty());
}

TEST_F(EwsChanges, AnyReadValueButTrueMarksUnread) {
  ConnectWith({});
  // Starting from TRUE makes marking unread a real change that has to be sent.
  info_->put_Read(VARIANT_TRUE);
  Answer(SuccessAnswer("UpdateItem"));
  // VARIANT_TRUE is -1, so a plain 1 is a different value and counts as false.
  ASSERT_EQ(session_.client->MarkAsRead(info_.get(), 1), S_OK) << Description();
  ASSERT_EQ(Script().requests.size(), 1u);
  EXPECT_NE(Script().requests[0].body.find("<t:IsRead>false</t:IsRead>"), std::string::npos);
  EXPECT_EQ(Info("Read"), "FALSE");
}

TEST_F(EwsChanges, AppendSendsTheMessageAsOneBase64LineAndReportsTheUploadOnce) {
  ConnectWith({});
  // The sink has to be connected before the call, or the progress events of the upload would be
  // missed.
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  Answer(SuccessAnswer("CreateItem"));
  // 21 bytes, which base64 turns into 7 groups of 4, so 28 characters without padding. The upload
  // event is expected to report 21 of 21, the size of the message and not of its encoded form.
  std::string message = "Subject: Hi\r\n\r\nBody\r\n";
  VARIANT arg;
  VariantInit(&arg);
  ASSERT_TRUE(BytesToVariant(message.data(), static_cast<LONG>(message.size()), &arg));
  // The flag and the last argument leave no trace in the expected request body.
  ASSERT_EQ(session_.host->Call("AppendEx", {Object(folder_.get()), arg, Text("\\Seen"), Long(0)}), S_OK)
      << Description();
  ASSERT_EQ(Script().requests.size(), 1u);
  EXPECT_EQ(Script().requests[0].body,
            Body("<CreateItem MessageDisposition=\"SaveOnly\" xmlns=\"" + kMs +
                     "\" >\r\n<SavedItemFolderId>\r\n<t:FolderId Id=\"AAWork&amp;1\" /></SavedItemFolderId>\r\n"
                     "<Items>\r\n<t:Message>\r\n<t:MimeContent CharacterSet=\"utf-8\" >\r\n"
                     "U3ViamVjdDogSGkNCg0KQm9keQ0K</t:MimeContent>\r\n</t:Message>\r\n</Items>\r\n</CreateItem>\r\n",
                 "</s:Body>\r\n</s:Envelope>\r\n"));
  EXPECT_EQ(WellFormed(Script().requests[0].body), "");
  // The conversation notes that the message was sent but does not repeat its encoded content.
  EXPECT_NE(Conversation().find("Sent\r\n"), std::string::npos);
  EXPECT_EQ(Conversation().find("U3ViamVjdDogSGkNCg0KQm9keQ0K"), std::string::npos);
  // The sender's progress over the request, then the completed upload once.
  std::vector<std::string> sent;
  // The last two arguments of the event are the amount sent and the total. The recorded text puts
  // the type first, so the final pair reads I4:21 I4:21.
  for (const RecordedEvent& e : sink.events)
    if (e.name == "OnSendingDataStream") sent.push_back(e.args[e.args.size() - 2] + " " + e.args.back());
  ASSERT_FALSE(sent.empty());
  std::string whole = "I4:" + std::to_string(message.size());
  EXPECT_EQ(sent.back(), whole + " " + whole);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), whole + " " + whole), 1);
  // Disconnected before the sink goes out of scope, so that the client holds no connection to a
  // destroyed object.
  sink.Unadvise();
}

TEST_F(EwsChanges, AfterAnAppendOrAFolderChoiceTheNextListingListsAgain) {
  ConnectWith({});
  struct Step {
    const char* name;
    // A std::function and not a function pointer, because the steps capture the fixture.
    std::function<HRESULT()> change;
  };
  std::vector<Step> steps = {
      {"Append",
       [&] {
         const std::string message = "Subject: Hi\r\n\r\nBody\r\n";
         VARIANT arg;  // the call takes it
         VariantInit(&arg);
         BytesToVariant(message.data(), static_cast<LONG>(message.size()), &arg);
         return session_.host->Call("Append", {Object(folder_.get()), arg});
       }},
      {"SelectFolder", [&] { return session_.client->SelectFolder(folder_.get()); }},
  };
  // Each round lists, makes the change, and lists again. The second listing has to go back to the
  // server with a FindItem request instead of answering from what the first one fetched.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    VARIANT list;
    VariantInit(&list);
    Answer(FindItemAnswer(ItemsFrom(1, 1), true));
    ASSERT_EQ(session_.host->Call("GetMailInfos", {}, &list), S_OK) << Description();
    // The variant is used again for the second listing, so the first array is freed here;
    // overwriting it would leak it.
    VariantClear(&list);
    Answer(SuccessAnswer("CreateItem"));
    ASSERT_EQ(step.change(), S_OK) << Description();
    // Cleared after the change, so that index 0 is the first request of the second listing and not
    // one made by the change itself.
    Script().requests.clear();
    Answer(FindItemAnswer(ItemsFrom(1, 2), true));
    ASSERT_EQ(session_.host->Call("GetMailInfos", {}, &list), S_OK) << Description();
    VariantClear(&list);
    ASSERT_FALSE(Script().requests.empty());
    EXPECT_NE(Script().requests[0].body.find("<FindItem"), std::string::npos);
  }
}

TEST_F(EwsChanges, FailedChangesLeaveTheMailInfoAsItWas) {
  struct Case {
    std::string answer;
    std::string description;
  };
  // An error code without a text gets Unknown error in its place. The last row is a success, but
  // for MoveItem, so the client may not take it as the answer to DeleteItem.
  std::vector<Case> cases = {
      {ErrorAnswer("DeleteItem", "ErrorItemNotFound", "The specified object was not found in the store."),
       "ErrorItemNotFound The specified object was not found in the store."},
      {ErrorAnswer("DeleteItem", "ErrorAccessDenied", ""), "ErrorAccessDenied Unknown error"},
      // A 2xx answer without a response message is no success.
      {HtmlLoginPage(), "Invalid XML Parser error"},
      {SuccessAnswer("MoveItem"), "Invalid XML Parser error"},
  };
  ConnectWith({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Answer(c.answer);
    // Each round relies on the one before: had a failure set Deleted, the next Delete would
    // succeed without sending anything.
    EXPECT_EQ(session_.client->Delete(info_.get()), DISP_E_EXCEPTION);
    EXPECT_EQ(Description(), c.description);
    EXPECT_EQ(Info("Deleted"), "FALSE");
  }
}

// The answer includes a change key, yet the tests expect an empty ChangeKey in a newly created
// folder: only the id is taken over.
std::string CreateFolderAnswer(const std::string& id) {
  return SuccessAnswer("CreateFolder", "<m:Folders><t:Folder><t:FolderId Id=\"" + id +
                                           "\" ChangeKey=\"AQAAAA\"/></t:Folder></m:Folders>");
}

// The parent is a complete ParentFolderId element and the name is already escaped, since both go
// in as they are.
std::string CreateBody(const std::string& parent, const std::string& name) {
  return "<CreateFolder xmlns=\"" + kMs + "\">" + parent + "<Folders><t:Folder><t:DisplayName>" + name +
         "</t:DisplayName></t:Folder></Folders></CreateFolder>";
}

struct FolderView {
  std::string fullPath, serverPath, localPath, name, uid, changeKey, isPublic;
  // Lets a test compare a whole folder in one EXPECT_EQ, so a change to a property it did not
  // expect to move shows up too.
  bool operator==(const FolderView&) const = default;
};

// The values fill the struct by position. They are all strings, so a swapped pair would still
// compile; keep this order equal to the declaration.
FolderView ViewOf(IImap4Folder* folder) {
  ScriptHost f(folder);
  return {f.Get("FullPath"), f.Get("ServerPath"), f.Get("LocalPath"), f.Get("Name"),
          f.Get("UID"),      f.Get("ChangeKey"),  f.Get("EWSPublicFolder")};
}

TEST_F(EwsChanges, CreateFolderChoosesItsParentAndFillsTheNewFolder) {
  ConnectWith({{"Inbox", "AAInbox", "C1", "0"}});
  const std::string root = "<ParentFolderId><t:DistinguishedFolderId Id=\"msgfolderroot\"/></ParentFolderId>";
  Answer(CreateFolderAnswer("AANew1"));
  Var made;
  // Without a parent the folder goes below the mailbox root, and its path is just its name.
  ASSERT_EQ(session_.host->Call("CreateFolder", {Object(nullptr), Text("Projects")}, &made.v), S_OK) << Description();
  EXPECT_EQ(Script().requests[0].body, Body(CreateBody(root, "Projects")));
  frame::ComPtr<IImap4Folder> created;
  made.v.pdispVal->QueryInterface(IID_IImap4Folder, created.put_void());
  EXPECT_EQ(ViewOf(created.get()), (FolderView{"Projects", "Projects", "Projects", "Projects", "AANew1", "", "FALSE"}));
  ASSERT_EQ(session_.impl->State().folderList.size(), 2u);
  // The list holds the very object the caller received, placed after the Inbox from Connect.
  EXPECT_EQ(session_.impl->State().folderList[1].get(), created.get());

  Answer(CreateFolderAnswer("AANew2"));
  frame::ComPtr<IImap4Folder> below;
  // With a parent, the new path is the parent's path, a separator and the name: slashes in
  // FullPath and ServerPath, backslashes in LocalPath. The apostrophe is escaped in the request
  // and stays plain in the properties.
  ASSERT_EQ(session_.client->CreateFolder(folder_.get(), Bstr("R&D '24").get(), below.put()), S_OK) << Description();
  EXPECT_EQ(Script().requests[1].body,
            Body(CreateBody("<ParentFolderId><t:FolderId Id=\"AAWork&amp;1\"/></ParentFolderId>", "R&amp;D &apos;24")));
  EXPECT_EQ(WellFormed(Script().requests[1].body), "");
  EXPECT_EQ(ViewOf(below.get()), (FolderView{"Inbox/Work/R&D '24", "Inbox/Work/R&D '24", "Inbox\\Work\\R&D '24",
                                             "R&D '24", "AANew2", "", "FALSE"}));

  // Below a public parent, or at the top while a public folder is
  // selected: public, and kept out of the client's list.
  frame::ComPtr<IImap4Folder> publicFolder = Folder("AAPub", "Shared");
  publicFolder->put_EWSPublicFolder(VARIANT_TRUE);
  Answer(CreateFolderAnswer("AANew3"));
  frame::ComPtr<IImap4Folder> pub;
  ASSERT_EQ(session_.client->CreateFolder(publicFolder.get(), Bstr("Team").get(), pub.put()), S_OK);
  EXPECT_EQ(ScriptHost(pub.get()).Get("EWSPublicFolder"), "TRUE");
  // With a public folder selected, a null parent means the public root instead of the mailbox
  // root.
  ASSERT_EQ(session_.client->SelectFolder(publicFolder.get()), S_OK);
  Answer(CreateFolderAnswer("AANew4"));
  ASSERT_EQ(session_.client->CreateFolder(nullptr, Bstr("Top").get(), pub.put()), S_OK);
  // Index 3 is the fourth creation, which also shows that SelectFolder sent no request in between.
  EXPECT_EQ(Script().requests[3].body,
            Body(CreateBody("<ParentFolderId><t:DistinguishedFolderId Id=\"publicfoldersroot\"/></ParentFolderId>",
                            "Top")));
  EXPECT_EQ(ScriptHost(pub.get()).Get("EWSPublicFolder"), "TRUE");
  // The Inbox and the two private folders; the two public ones were not added.
  EXPECT_EQ(session_.impl->State().folderList.size(), 3u);
}

TEST_F(EwsChanges, CreateFolderWithAnAliasNamesThatMailboxsRoot) {
  // The alias is set before connecting. A creation at the top then names that mailbox inside the
  // root element.
  ConnectWith({}, {{"Alias", Text("team@example.com")}});
  Answer(CreateFolderAnswer("AANew1"));
  frame::ComPtr<IImap4Folder> created;
  ASSERT_EQ(session_.client->CreateFolder(nullptr, Bstr("Projects").get(), created.put()), S_OK) << Description();
  EXPECT_EQ(Script().requests[0].body,
            Body(CreateBody("<ParentFolderId><t:DistinguishedFolderId Id=\"msgfolderroot\"><t:Mailbox><t:EmailAddress>"
                            "team@example.com</t:EmailAddress></t:Mailbox></t:DistinguishedFolderId></ParentFolderId>",
                            "Projects")));
}

TEST_F(EwsChanges, CreateFolderFailsWithoutTheNewFoldersId) {
  ConnectWith({});
  // The first answer is a success but names no folder. Without an id the new folder could not be
  // addressed later, so this fails like an unreadable page: no object comes out and the list stays
  // empty.
  for (const std::string& answer : {SuccessAnswer("CreateFolder"), HtmlLoginPage()}) {
    Answer(answer);
    frame::ComPtr<IImap4Folder> created;
    EXPECT_EQ(session_.client->CreateFolder(nullptr, Bstr("X").get(), created.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(Description(), "Invalid XML Parser error");
    EXPECT_FALSE(created);
  }
  EXPECT_TRUE(session_.impl->State().folderList.empty());
}

TEST_F(EwsChanges, DeleteFolderTakesTheFirstEntryWithItsIdOutOfTheList) {
  ConnectWith({{"Inbox", "AAInbox", "C1", "0"}, {"Work", "AAWork&1", "C2", "0"}, {"Old", "AAOld", "C3", "0"}});
  Answer(SuccessAnswer("DeleteFolder"));
  ASSERT_EQ(session_.host->Call("DeleteFolder", {Object(folder_.get())}), S_OK) << Description();
  EXPECT_EQ(Script().requests[0].body,
            Body("<DeleteFolder xmlns=\"" + kMs + "\"  xmlns:t=\"" + kTypesNs +
                 "\"  DeleteType=\"HardDelete\" ><FolderIds><t:FolderId Id=\"AAWork&amp;1\" /></FolderIds>"
                 "</DeleteFolder>"));
  EXPECT_EQ(WellFormed(Script().requests[0].body), "");
  // A reference to the live list, so the size checked at the end shows the state after the second,
  // failed deletion.
  const auto& list = session_.impl->State().folderList;
  ASSERT_EQ(list.size(), 2u);
  // Work was in the middle; Old has moved up to its place and Inbox is untouched.
  EXPECT_EQ(ViewOf(list[1].get()).uid, "AAOld");
  Answer(ErrorAnswer("DeleteFolder", "ErrorDeleteDistinguishedFolder", "Distinguished folders cannot be deleted."));
  EXPECT_EQ(session_.client->DeleteFolder(list[0].get()), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "ErrorDeleteDistinguishedFolder Distinguished folders cannot be deleted.");
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(EwsChanges, RenameFolderRenewsIdNameAndPaths) {
  ConnectWith({});
  Answer(SuccessAnswer("UpdateFolder", "<m:Folders><t:Folder><t:FolderId Id=\"AAWork2\" ChangeKey=\"FK2\"/>"
                                       "</t:Folder></m:Folders>"));
  // The last part of the path is replaced, Inbox/Work becoming Inbox/New & Co's, and the id and
  // change key come from the answer. The request itself still carries the old id and key.
  ASSERT_EQ(session_.host->Call("RenameFolder", {Object(folder_.get()), Text("New & Co's")}), S_OK)
      << Description();
  EXPECT_EQ(Script().requests[0].body,
            Body("<UpdateFolder xmlns=\"" + kMs + "\"  xmlns:t=\"" + kTypesNs +
                 "\"><FolderChanges><t:FolderChange><t:FolderId Id=\"AAWork&amp;1\" ChangeKey=\"FK1\" /><t:Updates>"
                 "<t:SetFolderField><t:FieldURI FieldURI=\"folder:DisplayName\"/><t:Folder><t:DisplayName>New &amp; "
                 "Co&apos;s</t:DisplayName></t:Folder></t:SetFolderField></t:Updates></t:FolderChange>"
                 "</FolderChanges></UpdateFolder>"));
  EXPECT_EQ(WellFormed(Script().requests[0].body), "");
  EXPECT_EQ(ViewOf(folder_.get()), (FolderView{"Inbox/New & Co's", "Inbox/New & Co's", "Inbox\\New & Co's",
                                               "New & Co's", "AAWork2", "FK2", "FALSE"}));
  // A folder without a parent: its whole path is the name, so the rename replaces all of it.
  frame::ComPtr<IImap4Folder> top = Folder("AATop", "Top");
  Answer(ErrorAnswer("UpdateFolder", "ErrorFolderExists", "A folder with the specified name already exists."));
  EXPECT_EQ(session_.client->RenameFolder(top.get(), Bstr("Other").get()), DISP_E_EXCEPTION);
  EXPECT_EQ(ViewOf(top.get()).fullPath, "Top");
  // A success that names no folder is accepted here, unlike in CreateFolder, because the folder
  // already has an id; the old id and change key stay.
  Answer(SuccessAnswer("UpdateFolder"));
  ASSERT_EQ(session_.client->RenameFolder(top.get(), Bstr("Other").get()), S_OK) << Description();
  EXPECT_EQ(ViewOf(top.get()), (FolderView{"Other", "Other", "Other", "Other", "AATop", "FK1", "FALSE"}));
}

}  // namespace
}  // namespace qp::test
