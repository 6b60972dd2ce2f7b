// Connect over Exchange Web Services walks the folder tree into Imap4Folder
// objects; the folder refresh, the public folders and the mail count, all
// driven through IDispatch as a script host drives them.
#include <gtest/gtest.h>

#include "tests/exchange/support/ews_client_fixture.h"

namespace qp::test {
namespace {

using EwsFolders = EwsClientTest;

// Holds a folder's properties as text for comparison. The tests queue one answer for each
// FindFolder request they expect, connect, and then look at the requests and at the client's
// folder list, which the walk fills depth first. ViewOf reads a single folder, while Tree and Walk
// print the nested arrays a script would receive. Answers are consumed in the order queued, so
// that order has to follow the walk.
struct FolderView {
  std::string fullPath, serverPath, localPath, name, uid, changeKey, isPublic;
};

// Takes any IDispatch, so it reads both entries of the client's list and folders found in a
// script's array. The values fill the struct by position.
FolderView ViewOf(IDispatch* folder) {
  ScriptHost f(folder);
  return {f.Get("FullPath"), f.Get("ServerPath"), f.Get("LocalPath"), f.Get("Name"),
          f.Get("UID"),      f.Get("ChangeKey"),  f.Get("EWSPublicFolder")};
}

// The folder tree as "path(uid)" lines, children indented.
void Walk(const VARIANT& array, int depth, std::string* out) {
  ASSERT_EQ(V_VT(&array), VT_ARRAY | VT_VARIANT);
  VARIANT* items = nullptr;
  // Locks the array for direct access and has to be matched by the unaccess call after the loop.
  ASSERT_EQ(SafeArrayAccessData(array.parray, reinterpret_cast<void**>(&items)), S_OK);
  for (ULONG i = 0; i < array.parray->rgsabound[0].cElements; ++i) {
    // Borrowed from the array, which keeps its own reference, so it is not released here.
    IDispatch* folder = items[i].pdispVal;
    FolderView v = ViewOf(folder);
    *out += std::string(2 * depth, ' ') + v.fullPath + "(" + v.uid + ")\n";
    ScriptHost f(folder);
    Var children;
    ASSERT_EQ(f.Call("SubFolders", {}, &children.v), S_OK);
    // Only an array is descended into; a folder without subfolders may return some other type and
    // ends the branch.
    if (V_VT(&children.v) == (VT_ARRAY | VT_VARIANT)) Walk(children.v, depth + 1, out);
  }
  SafeArrayUnaccessData(array.parray);
}

// Gives an empty string when the result is no array.
std::string Tree(ScriptHost& host, const char* property) {
  Var folders;
  EXPECT_EQ(host.Call(property, {}, &folders.v), S_OK) << host.description;
  std::string out;
  if (V_VT(&folders.v) == (VT_ARRAY | VT_VARIANT)) Walk(folders.v, 0, &out);
  return out;
}

TEST_F(EwsFolders, ConnectWalksTheNestedTreeWithOneRequestPerLevel) {
  // The last value is the count of children, and it decides the requests. Inbox has 1 and is asked
  // about next, then Work below it; Sent has 0 and is never asked about. That makes three requests
  // for four folders.
  Answer(FindFolderAnswer({{"Inbox", "AAInbox", "CK1", "1"}, {"Sent", "AASent", "CK3", "0"}}));
  Answer(FindFolderAnswer({{"Work", "AAWork", "CK2", "1"}}));
  Answer(FindFolderAnswer({{"Projects", "AAProj", "CK4", "0"}}));
  ASSERT_EQ(Connect(), S_OK) << Description();
  ASSERT_EQ(Script().requests.size(), 3u);
  EXPECT_EQ(Script().requests[0].body, FindFolderBody(RootSelector()));
  EXPECT_EQ(Script().requests[1].body, FindFolderBody(IdSelector("AAInbox")));
  EXPECT_EQ(Script().requests[2].body, FindFolderBody(IdSelector("AAWork")));
  for (const FakeRequest& r : Script().requests) {
    EXPECT_EQ(WellFormed(r.body), "");
    EXPECT_EQ(r.url, "http://mail.example.com/ews/exchange.asmx");
  }

  const auto& list = session_.impl->State().folderList;
  // Depth first: Inbox, Inbox/Work, Inbox/Work/Projects, Sent. Sent came in the first answer but
  // stands last, after everything below Inbox.
  ASSERT_EQ(list.size(), 4u);
  FolderView projects = ViewOf(list[2].get());
  EXPECT_EQ(projects.fullPath, "Inbox/Work/Projects");
  EXPECT_EQ(projects.serverPath, "Inbox/Work/Projects");
  EXPECT_EQ(projects.localPath, "Inbox\\Work\\Projects");
  EXPECT_EQ(projects.name, "Projects");
  EXPECT_EQ(projects.uid, "AAProj");
  EXPECT_EQ(projects.changeKey, "CK4");
  EXPECT_EQ(projects.isPublic, "FALSE");
  EXPECT_EQ(ViewOf(list[1].get()).fullPath, "Inbox/Work");
  EXPECT_EQ(ViewOf(list[3].get()).fullPath, "Sent");

  // The client's tree, as IMAP4 gives it: by LocalPath.
  EXPECT_EQ(Tree(*session_.host, "Imap4Folders"),
            "Inbox(AAInbox)\n  Inbox/Work(AAWork)\n    Inbox/Work/Projects(AAProj)\nSent(AASent)\n");
  EXPECT_EQ(session_.host->Get("Connected"), "TRUE");
  EXPECT_EQ(session_.host->Get("Delimiter"), "/");
}

TEST_F(EwsFolders, AnswersOfEitherPrefixAndLayoutGiveTheSameList) {
  for (AnswerStyle style : {AnswerStyle{"s", false}, AnswerStyle{"s", true}, AnswerStyle{"soap", false},
                            AnswerStyle{"soap", true}}) {
    SCOPED_TRACE(style.prefix + (style.pretty ? " pretty" : " compact"));
    session_.NewClient();
    Script().Reset();
    // The calendar arrives as a CalendarFolder element and is left out, so three folders remain
    // out of the four sent.
    Answer(FindFolderAnswer({{"Inbox", "A1", "C1", "1"}, {"Calendar", "A9", "C9", "0", "t:CalendarFolder"},
                             {"Notes & <Ideas>", "A3", "C3", "0"}},
                            style));
    // A slash inside a name is not escaped: Work/Old ends up in the path like two levels, and as a
    // backslash in LocalPath.
    Answer(FindFolderAnswer({{"Work/Old", "A2", "C2", "0"}}, style));
    ASSERT_EQ(Connect(), S_OK) << Description();
    const auto& list = session_.impl->State().folderList;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(ViewOf(list[0].get()).fullPath, "Inbox");
    EXPECT_EQ(ViewOf(list[1].get()).fullPath, "Inbox/Work/Old");
    EXPECT_EQ(ViewOf(list[1].get()).localPath, "Inbox\\Work\\Old");
    EXPECT_EQ(ViewOf(list[2].get()).name, "Notes & <Ideas>");
  }
}

TEST_F(EwsFolders, ASuccessCodeIsReadWithoutRegardToCaseOrBlanks) {
  // The code becomes lower case with a blank before it and a line break after it, and must still
  // count as success.
  Answer(ReplaceAll(FindFolderAnswer({{"Inbox", "A1", "C1", "0"}}, {"soap", true}), "<m:ResponseCode>NoError<",
                    "<m:ResponseCode> noerror\r\n <"));
  ASSERT_EQ(Connect(), S_OK) << Description();
  EXPECT_EQ(session_.impl->State().folderList.size(), 1u);
}

TEST_F(EwsFolders, AFolderListedBelowItselfIsWalkedOnce) {
  Answer(FindFolderAnswer({{"Loop", "AALoop", "C", "1"}}));
  // Loop names itself as its own child. Its id is already known, so it is neither added again nor
  // asked about again, and just the new Leaf joins the list.
  Answer(FindFolderAnswer({{"Loop", "AALoop", "C", "1"}, {"Leaf", "AALeaf", "C", "0"}}));
  ASSERT_EQ(Connect(), S_OK) << Description();
  EXPECT_EQ(Script().requests.size(), 2u);
  const auto& list = session_.impl->State().folderList;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(ViewOf(list[1].get()).fullPath, "Loop/Leaf");
}

TEST_F(EwsFolders, TheWalkStopsDescendingAtTheTreesDepth) {
  // Every answer names one new folder with a child: without the cap the
  // walk would go on as long as the server answers.
  for (int i = 0; i < 100; ++i) Answer(FindFolderAnswer({{"F", "id" + std::to_string(i), "C", "1"}}));
  ASSERT_EQ(Connect(), S_OK) << Description();
  // The request for the root and each further one bring in one folder, so both numbers equal the
  // cap. The deepest folder is listed but its children are not requested.
  EXPECT_EQ(Script().requests.size(), static_cast<size_t>(kMaxFolderTreeDepth));
  EXPECT_EQ(session_.impl->State().folderList.size(), static_cast<size_t>(kMaxFolderTreeDepth));
}

TEST_F(EwsFolders, HugeAndOddChildCountsNeitherOverflowNorWalk) {
  // The first count has 20 digits and exceeds 64 bits, yet must still mean that there are
  // children. The negative one and the one that is no number mean none.
  Answer(FindFolderAnswer({{"Big", "A1", "C", "99999999999999999999"}, {"Neg", "A2", "C", "-5"},
                           {"Junk", "A3", "C", " x7"}}));
  Answer(FindFolderAnswer({}));
  ASSERT_EQ(Connect(), S_OK) << Description();
  // Only the huge count asks for children.
  EXPECT_EQ(Script().requests.size(), 2u);
  EXPECT_EQ(Script().requests[1].body, FindFolderBody(IdSelector("A1")));
}

struct FailureCase {
  const char* name;
  // A whole reply and not just a body, so a case can choose the HTTP status too.
  FakeAnswer answer;
  std::string description;
};

TEST_F(EwsFolders, FailedWalksLeaveTheClientDisconnectedWithTheRecord) {
  // With status 200 the description comes from the response itself; with another status it starts
  // with the status line, and an empty reason reads Server Error. A single folder without a child
  // count makes the whole answer invalid. The parser message ends in a full stop here, unlike that
  // of the other operations.
  const std::vector<FailureCase> cases = {
      {"error code with text",
       Reply(200, "OK", ErrorAnswer("FindFolder", "ErrorFolderNotFound", "The specified folder could not be found.")),
       "ErrorFolderNotFound The specified folder could not be found."},
      {"error code without text", Reply(200, "OK", ErrorAnswer("FindFolder", "ErrorAccessDenied", "")),
       "ErrorAccessDenied Unknown error"},
      {"soap fault", Reply(500, "Internal Server Error", SoapFault()), "500 Internal Server Error\r\n; " + SoapFault()},
      {"not XML", Reply(200, "OK", "Service is up."), "Invalid XML Parser error."},
      {"login page", Reply(200, "OK", HtmlLoginPage()), "Invalid XML Parser error."},
      {"another operation's answer", Reply(200, "OK", GetFolderAnswer("3")), "Invalid XML Parser error."},
      {"folder without a count",
       Reply(200, "OK",
             ReplaceAll(FindFolderAnswer({{"Inbox", "A", "C", "0"}}), "<t:ChildFolderCount>0</t:ChildFolderCount>", "")),
       "Invalid XML Parser error."},
      {"401 without text", Reply(401, "", ""), "401 Server Error\r\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    session_.NewClient();
    Script().Reset();
    qp::test::EventSink sink;
    // Connected before Connect so that its events are recorded.
    ASSERT_TRUE(sink.Advise(session_.client.get()));
    Answer(c.answer);
    EXPECT_EQ(Connect(), DISP_E_EXCEPTION);
    EXPECT_EQ(Description(), c.description);
    EXPECT_EQ(session_.host->Get("Connected"), "FALSE");
    EXPECT_TRUE(session_.impl->State().folderList.empty());
    // OnConnected and OnAuthorized came before the answer was known.
    std::vector<std::string> names = sink.Names();
    // An ASSERT, because the next lines index the first two names. More events may follow them.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "OnConnected");
    EXPECT_EQ(names[1], "OnAuthorized");
    sink.Unadvise();
  }
}

TEST_F(EwsFolders, AFailedSubfolderWalkEndsTheWalkAndEmptiesTheList) {
  // Both folders have children. The failure below Inbox stops the walk before Sent, and the
  // folders already read are dropped with it, so no partial list remains.
  Answer(FindFolderAnswer({{"Inbox", "A1", "C1", "1"}, {"Sent", "A2", "C2", "1"}}));
  Answer(ErrorAnswer("FindFolder", "ErrorItemNotFound", "Gone."));
  EXPECT_EQ(Connect(), DISP_E_EXCEPTION);
  EXPECT_EQ(Script().requests.size(), 2u);  // Sent's children never asked for
  EXPECT_EQ(Description(), "ErrorItemNotFound Gone.");
  EXPECT_TRUE(session_.impl->State().folderList.empty());
}

TEST_F(EwsFolders, RefreshFoldersWalksAgainWithoutConnectEvents) {
  Answer(FindFolderAnswer({{"Inbox", "A1", "C1", "0"}}));
  ASSERT_EQ(Connect(), S_OK) << Description();
  // Connected after Connect, so an OnConnected seen here could come only from the refresh.
  qp::test::EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  Answer(FindFolderAnswer({{"Inbox", "A1", "C1", "0"}, {"Archive", "A2", "C2", "0"}}));
  ASSERT_EQ(session_.host->Call("RefreshFolders"), S_OK) << Description();
  EXPECT_EQ(Tree(*session_.host, "Imap4Folders"), "Inbox(A1)\nArchive(A2)\n");
  EXPECT_EQ(Script().requests.size(), 2u);  // Imap4Folders used the valid list
  for (const std::string& name : sink.Names()) EXPECT_EQ(name, "OnIdle");
}

TEST_F(EwsFolders, AliasStartsAtItsMailboxAndIsEscaped) {
  Answer(FindFolderAnswer({{"Inbox", "A1", "C1", "1"}}));
  Answer(FindFolderAnswer({}));
  ASSERT_EQ(Connect({{"Alias", Text("shared&co@example.com")}}), S_OK) << Description();
  EXPECT_EQ(Script().requests[0].body,
            FindFolderBody("<ParentFolderIds><t:DistinguishedFolderId Id=\"msgfolderroot\"><t:Mailbox>"
                           "<t:EmailAddress>shared&amp;co@example.com</t:EmailAddress></t:Mailbox>"
                           "</t:DistinguishedFolderId></ParentFolderIds>"));
  // The mailbox is named at the root only; below it a folder's id is enough.
  EXPECT_EQ(Script().requests[1].body, FindFolderBody(IdSelector("A1")));
  EXPECT_EQ(WellFormed(Script().requests[0].body), "");
}

TEST_F(EwsFolders, PublicFoldersComeAsATreeMarkedPublic) {
  Answer(FindFolderAnswer({{"Inbox", "A1", "C1", "0"}}));
  // The alias is set to show that it does not reach the public root, whose selector below names no
  // mailbox.
  ASSERT_EQ(Connect({{"Alias", Text("shared@example.com")}}), S_OK) << Description();
  Answer(FindFolderAnswer({{"Company", "P1", "K1", "1"}}));
  Answer(FindFolderAnswer({{"HR \"Forms\"", "P\"2", "K2", "0"}}));
  ASSERT_EQ(Tree(*session_.host, "QueryEWSPublicFolders"), "Company(P1)\n  Company/HR \"Forms\"(P\"2)\n");
  ASSERT_EQ(Script().requests.size(), 3u);
  EXPECT_EQ(Script().requests[1].body,
            FindFolderBody("<ParentFolderIds><t:DistinguishedFolderId Id=\"publicfoldersroot\"/></ParentFolderIds>"));
  EXPECT_EQ(Script().requests[2].body, FindFolderBody(IdSelector("P1")));
  // The query builds its result without leaving the public folders in the client's state.
  EXPECT_TRUE(session_.impl->State().publicFolderList.empty());

  // The same tree is requested a second time, with requests 3 and 4, so the earlier result was not
  // reused.
  Answer(FindFolderAnswer({{"Company", "P1", "K1", "1"}}));
  Answer(FindFolderAnswer({{"HR", "P&2", "K2", "0"}}));
  frame::ComPtr<IFolderCollection> collection;
  ASSERT_EQ(session_.client->GetEWSPublicFolderList(collection.put()), S_OK);
  EXPECT_EQ(Script().requests[4].body, FindFolderBody(IdSelector("P1")));
  LONG count = 0;
  collection->get_Count(&count);
  // The collection holds the top level alone; the subfolder hangs below Company.
  ASSERT_EQ(count, 1);
  frame::ComPtr<IImap4Folder> company;
  ASSERT_EQ(collection->get_Item(0, company.put()), S_OK);
  EXPECT_EQ(ViewOf(company.get()).isPublic, "TRUE");
}

TEST_F(EwsFolders, MailCountAsksForTheSelectedFolder) {
  Answer(FindFolderAnswer({{"Inbox", "A1", "C1", "0"}}));
  ASSERT_EQ(Connect(), S_OK) << Description();
  // The part shared by both expected requests, up to the folder's id.
  const std::string getFolder = EnvelopeStart() + Header() + "<s:Body><GetFolder xmlns=\"" + kMessagesNs +
                                "\"><FolderShape><t:BaseShape>Default</t:BaseShape></FolderShape>";
  struct {
    std::string total;
    LONG count;
  } cases[] = {{"42", 42}, {" 7 ", 7}, {"", 0}, {"99999999999", 2147483647}, {"-3", -3}};
  // Blanks around the number are ignored and an empty element counts as 0. A total too large for a
  // LONG is held at 2147483647 instead of wrapping, and a negative one is passed on.
  for (const auto& c : cases) {
    Answer(GetFolderAnswer(c.total, {"soap", true}));
    Var count;
    ASSERT_EQ(session_.host->Call("GetMailCount", {}, &count.v), S_OK) << Description();
    EXPECT_EQ(count.v.lVal, c.count) << c.total;
  }
  EXPECT_EQ(Script().requests.back().body,
            getFolder + "<FolderIds><t:DistinguishedFolderId Id=\"inbox\"/></FolderIds></GetFolder></s:Body></s:Envelope>");
  EXPECT_EQ(WellFormed(Script().requests.back().body), "");

  // Once a folder is selected, its id replaces the inbox in the request, escaped like other text.
  session_.impl->State().selectedFolderPath = "AAMk<id>&";
  // A missing total is an error, while the empty one above was read as 0.
  Answer(ReplaceAll(GetFolderAnswer("1"), "<t:TotalCount>1</t:TotalCount>", ""));
  Var count;
  EXPECT_EQ(session_.host->Call("GetMailCount", {}, &count.v), DISP_E_EXCEPTION);
  EXPECT_EQ(session_.host->description, "Invalid XML Parser error");
  EXPECT_EQ(Script().requests.back().body,
            getFolder + "<FolderIds><t:FolderId Id=\"AAMk&lt;id&gt;&amp;\"/></FolderIds></GetFolder></s:Body></s:Envelope>");
}

TEST_F(EwsFolders, OperationsWithoutRequestsAnswerWithoutTheServer) {
  Answer(FindFolderAnswer({}));
  ASSERT_EQ(Connect(), S_OK) << Description();
  for (const char* method : {"NOOP", "Expunge", "Reset"}) EXPECT_EQ(session_.host->Call(method), S_OK) << method;
  // The single request is the one made by Connect.
  EXPECT_EQ(Script().requests.size(), 1u);
}

}  // namespace
}  // namespace qp::test
