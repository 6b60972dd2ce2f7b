// The WebDAV folders through the client as a host drives them: Connect's
// walk (one SEARCH per level, the inbox selected, a visited set and a
// depth cap), the answers that are no folder listing, and creating,
// deleting and renaming folders with names that need encoding.
#include <gtest/gtest.h>

#include "client/imap4_folder_tree.h"
#include "exchange/webdav_folders.h"
#include "tests/client/support/event_sink.h"
#include "tests/exchange/support/webdav_client_fixture.h"

namespace qp::test {
namespace {

using WebDavFolders = WebDavClientTest;

// Hrefs of the walk are only reported (its requests go to the mailbox URL).
constexpr char kBox[] = "http://mail.example.com/exchange/alice/";

// Returns the URL that a SEARCH covers, taken from the text between the quotes, or "" if the body
// holds no such phrase. Entities and doubled apostrophes are not undone, so it suits only URLs
// that need no escaping.
std::string ScopeOf(const std::string& body) {
  size_t at = body.find("hierarchical traversal of \"");
  if (at == std::string::npos) return "";
  // 27 is the length of the searched phrase with its opening quote, so the position now points at
  // the first character of the URL.
  at += 27;
  return body.substr(at, body.find('"', at) - at);
}

TEST_F(WebDavFolders, ConnectWalksTheTreeDepthFirstAndSelectsTheInbox) {
  std::string inbox = std::string(kBox) + "Inbox/";
  // Exchange names the inbox's URL, without the final "/", in every response.
  std::string named = std::string(kBox) + "Inbox";
  // "1" announces subfolders and leads to another SEARCH, while "0" ends the branch. Inbox
  // therefore costs one more request and Sent none, which makes two answers enough.
  Serve({Search(FolderAnswer({{"Inbox", inbox, "1", named}, {"Sent", std::string(kBox) + "Sent/", "0", named}})),
         Search(FolderAnswer({{"Sub", inbox + "Sub/", "0", ""}}))});
  ASSERT_EQ(Connect(), S_OK) << Description();
  // Each line holds the full path with "/", the local path with "\" and the href. Sub comes before
  // Sent although Sent was in the earlier answer, because a folder's subtree is walked before its
  // next sibling.
  EXPECT_EQ(FolderLines(), "Inbox|Inbox|" + inbox + "\nInbox/Sub|Inbox\\Sub|" + inbox + "Sub/\nSent|Sent|" + kBox +
                               "Sent/\n");
  // The inbox is recognised although its reported URL lacks the final "/". What is stored is the
  // folder's own href, with the slash.
  EXPECT_EQ(session_.impl->State().selectedFolderPath, inbox);
  std::vector<RecordedRequest> r = Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(ScopeOf(r[0].body), Url(kMailbox));
  // The level below is chosen by the scope inside the query, which is the href of the parent
  // folder.
  EXPECT_EQ(ScopeOf(r[1].body), inbox);
  EXPECT_EQ(r[0].body, exchange::FolderQuery(Url(kMailbox)));
  EXPECT_EQ(FieldValues(r[0], "Translate"), (std::vector<std::string>{"f"}));
  EXPECT_EQ(FieldValues(r[0], "Content-Type"), (std::vector<std::string>{"text/xml"}));
  EXPECT_EQ(session_.host->Get("Connected"), "TRUE");

  // No response names itself: the selected folder stays as it was.
  session_.NewClient();
  // The reported inbox URL is that of Inbox, but only Sent is listed, so no folder matches it.
  Serve({Search(FolderAnswer({{"Sent", std::string(kBox) + "Sent/", "0", named}}))});
  ASSERT_EQ(Connect(), S_OK) << Description();
  EXPECT_EQ(session_.impl->State().selectedFolderPath, "INBOX");
}

TEST_F(WebDavFolders, TheQueryDoublesApostrophesAndEscapesTheScope) {
  // The scope stands inside an SQL literal in single quotes, which itself stands in XML. So
  // "a'b&<c>" first needs its apostrophe doubled and then its markup escaped, giving
  // "a''b&amp;&lt;c&gt;".
  EXPECT_EQ(exchange::FolderQuery("http://h/a'b&<c>/"),
            "<?xml version=\"1.0\"?><D:searchrequest xmlns:D=\"DAV:\"><D:sql>SELECT \"urn:schemas:httpmail:inbox\", "
            "\"DAV:href\", \"DAV:displayname\", \"DAV:hassubs\" FROM SCOPE('hierarchical traversal of "
            "\"http://h/a''b&amp;&lt;c&gt;/\"') WHERE \"DAV:contentclass\" = 'urn:content-classes:mailfolder' OR  "
            "\"DAV:contentclass\" = 'urn:content-classes:folder'</D:sql></D:searchrequest>");
}

TEST_F(WebDavFolders, AFolderListedBelowItselfIsWalkedOnceAndTheDepthIsCapped) {
  std::string loop = std::string(kBox) + "Loop/";
  // The answer for Loop lists Loop again next to Leaf. The second Loop is already visited, so it
  // is neither added nor searched: two requests and two folders remain.
  Serve({Search(FolderAnswer({{"Loop", loop, "1", ""}})),
         Search(FolderAnswer({{"Loop", loop, "1", ""}, {"Leaf", loop + "Leaf/", "0", ""}}))});
  ASSERT_EQ(Connect(), S_OK) << Description();
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_EQ(session_.impl->State().folderList.size(), 2u);

  // Every answer names one new folder with subfolders.
  session_.NewClient();
  // Each level has an href of its own, so the visited set cannot end this walk and only the depth
  // cap can. The script has one answer per permitted level and none beyond it.
  std::vector<HttpExchange> deep;
  for (int i = 0; i < kMaxFolderTreeDepth; ++i)
    deep.push_back(Search(FolderAnswer({{"F", std::string(kBox) + std::to_string(i) + "/", "1", ""}})));
  Serve(deep);
  ASSERT_EQ(Connect(), S_OK) << Description();
  // Every level adds one folder, so the size of the list equals the number of levels walked.
  EXPECT_EQ(session_.impl->State().folderList.size(), static_cast<size_t>(kMaxFolderTreeDepth));
}

TEST_F(WebDavFolders, AnAnswerThatIsNoFolderListingFailsConnect) {
  // All of these arrive as answers to a SEARCH, but none can be read as a folder listing. The last
  // is valid XML in the DAV: namespace and still fails because of its "D" prefix, so the prefix
  // counts and not just the namespace.
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"no hassubs", FolderAnswer({{"Inbox", std::string(kBox) + "Inbox/", "", ""}})},
      {"html page", "<html><body>Outlook Web Access</body></html>"},
      {"not xml", "<<<"},
      {"empty body", ""},
      {"DAV: with other prefixes", "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh client, so the empty folder list and the unset Connected below are
    // the result of this answer alone.
    session_.NewClient();
    Serve({Search(c.body)});
    EXPECT_EQ(Connect(), DISP_E_EXCEPTION);
    EXPECT_EQ(Description(), "Invalid XML Parser error.");
    EXPECT_TRUE(session_.impl->State().folderList.empty());
    EXPECT_EQ(session_.host->Get("Connected"), "FALSE");
    EXPECT_EQ(server_->Finish(), "");
  }
  // An empty but well-formed listing is a mailbox without folders.
  session_.NewClient();
  // No folders is a valid result, so Connect succeeds here where the empty body above made it
  // fail.
  Serve({Search(FolderAnswer({}))});
  EXPECT_EQ(Connect(), S_OK) << Description();
}

TEST_F(WebDavFolders, OnlyTheFirstRequestOfConnectFiresConnectedAndACancelInOnIdleEndsARequest) {
  // Inbox has subfolders, so Connect makes two requests. That is needed to see that the second one
  // does not fire the connection events again.
  Serve({Search(FolderAnswer({{"Inbox", std::string(kBox) + "Inbox/", "1", ""}})), Search(FolderAnswer({}))});
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  ASSERT_EQ(Connect(), S_OK) << Description();
  int connected = 0, authorized = 0;
  // Each comparison yields 0 or 1, so the sums count how often either event was fired.
  for (const std::string& name : sink.Names()) {
    connected += name == "OnConnected";
    authorized += name == "OnAuthorized";
  }
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(authorized, 1);

  // From here on the sink answers OnIdle with a cancel, which ends the next request that waits.
  sink.cancelWith["OnIdle"] = VARIANT_TRUE;
  session_.host->Put("LastErrorDescription", Text("before"));
  EXPECT_EQ(session_.host->Call("RefreshFolders"), DISP_E_EXCEPTION);
  // A dispatch call reports any failure of the method as DISP_E_EXCEPTION. The code that tells a
  // cancel from other failures is in the exception data, kept by the host as scode.
  EXPECT_EQ(session_.host->scode, static_cast<HRESULT>(0x800704C7u));
  EXPECT_TRUE(session_.impl->KeptRequest()) << "the cancelled request's object stays until the next";
  // The first OnIdle comes before the first wait: the request is not
  // carried on by a cancelled sender.
  EXPECT_EQ(Requests().size(), 2u);
  sink.Unadvise();
}

class WebDavFolderChanges : public WebDavClientTest {
 protected:
  // Connected over a mailbox without folders; the script continues.
  void ConnectWith(std::vector<HttpExchange> more) {
    // The SEARCH of Connect comes first, so it is request 0 and the changes under test start at
    // index 1 of Requests().
    more.insert(more.begin(), Search(FolderAnswer({})));
    Serve(std::move(more));
    ASSERT_EQ(Connect(), S_OK) << Description();
  }
  // Makes a folder object that was never listed, with the href in UID and the readable path in
  // FullPath. It uses EXPECT because ASSERT can only stand in a function that returns void.
  frame::ComPtr<IImap4Folder> Folder(const std::string& uid, const std::string& fullPath) {
    frame::ComPtr<IImap4Folder> f;
    EXPECT_EQ(CoCreateInstance(CLSID_Imap4Folder, nullptr, CLSCTX_ALL, IID_IImap4Folder, f.put_void()), S_OK);
    ScriptHost(f.get()).Put("UID", Text(uid.c_str()));
    ScriptHost(f.get()).Put("FullPath", Text(fullPath.c_str()));
    return f;
  }
  // The answer to the query that follows a MKCOL. The href appears twice, as that of the response
  // and as a property, and the display name is the unencoded one.
  static HttpExchange Propfind(const std::string& path, const std::string& name, const std::string& href) {
    return Exchange("PROPFIND", path,
                    Answer(207, "Multi-Status",
                           Multistatus(Response(href, "<a:href>" + href + "</a:href><a:displayname>" + name +
                                                          "</a:displayname>"))));
  }
};

TEST_F(WebDavFolderChanges, CreateEncodesTheNameAndTakesThePathsTheServerReports) {
  // In the second case "#" becomes %23, the space %20, "%" becomes %25, and the two UTF-8 bytes of
  // the last letter become %C3%A9. Left as they are, "#" would start a fragment and "%" an escape.
  struct Case {
    std::string name, encoded;
  } cases[] = {
      {"Projects", "Projects"},
      {"Q#1 50% caf\xC3\xA9", "Q%231%2050%25%20caf%C3%A9"},
  };
  std::vector<HttpExchange> script;
  for (const Case& c : cases) {
    std::string path = std::string(kMailbox) + "/" + c.encoded + "/";
    // Each creation is two requests to the same encoded path: MKCOL makes the folder and PROPFIND
    // asks how the server names it.
    script.push_back(Exchange("MKCOL", path, Answer(201, "Created")));
    script.push_back(Propfind(path, c.name, std::string(kBox) + c.encoded + "/"));
  }
  std::string parent = "/exchange/alice/Inbox/";
  script.push_back(Exchange("MKCOL", parent + "Sub%20A/", Answer(201, "Created")));
  script.push_back(Propfind(parent + "Sub%20A/", "Sub A", "x"));
  ConnectWith(script);
  for (const Case& c : cases) {
    Var made;
    // A null parent creates the folder directly under the mailbox, so its full path is the name
    // alone.
    ASSERT_EQ(session_.host->Call("CreateFolder", {Object(nullptr), Text(c.name.c_str())}, &made.v), S_OK) << Description();
    ScriptHost folder(made.v.pdispVal);
    EXPECT_EQ(folder.Get("FullPath"), c.name);
    EXPECT_EQ(folder.Get("Name"), c.name);
    // UID keeps the encoded href as the server reported it, while FullPath and Name above hold the
    // readable text.
    EXPECT_EQ(folder.Get("UID"), std::string(kBox) + c.encoded + "/");
  }
  frame::ComPtr<IImap4Folder> inbox = Folder(Url(parent), "Inbox");
  Var sub;
  ASSERT_EQ(session_.host->Call("CreateFolder", {Object(inbox.get()), Text("Sub A")}, &sub.v), S_OK) << Description();
  // The local path is the parent's path and the name joined with "\". The odd href "x" in this
  // answer shows that it is not derived from the href.
  EXPECT_EQ(ScriptHost(sub.v.pdispVal).Get("LocalPath"), "Inbox\\Sub A");
  // Index 2 follows the SEARCH of Connect and the first MKCOL, so this is the PROPFIND for
  // "Projects".
  EXPECT_EQ(Requests()[2].body,
            "<?xml version=\"1.0\"?><a:propfind xmlns:a=\"DAV:\"><a:prop><a:href/></a:prop>"
            "<a:prop><a:displayname/></a:prop></a:propfind>");
  EXPECT_TRUE(FieldValues(Requests()[2], "Depth").empty());
}

TEST_F(WebDavFolderChanges, DeleteSendsDeleteToTheHrefAndRenameMovesIt) {
  ConnectWith({Exchange("DELETE", "/exchange/alice/Inbox/Old/", Answer(204, "No Content")),
               Exchange("MOVE", "/exchange/alice/Inbox/Old/", Answer(201, "Created")),
               Exchange("MOVE", "/exchange/alice/Top/", Answer(201, "Created")),
               Exchange("MOVE", "/exchange/alice/Gone/", Answer(404, "Not Found"))});
  frame::ComPtr<IImap4Folder> old = Folder(Url("/exchange/alice/Inbox/Old/"), "Inbox/Old");
  // The folder object keeps its href after the deletion, which lets the same object serve for the
  // rename below.
  ASSERT_EQ(session_.host->Call("DeleteFolder", {Object(old.get())}), S_OK) << Description();

  ASSERT_EQ(session_.host->Call("RenameFolder", {Object(old.get()), Text("New #Name")}), S_OK) << Description();
  // The name is encoded, so "New #Name" becomes "New%20%23Name". The Destination ends without "/",
  // while the UID stored afterwards has it again.
  EXPECT_EQ(FieldValues(Requests()[2], "Destination"),
            (std::vector<std::string>{Url("/exchange/alice/Inbox/New%20%23Name")}));
  // A successful rename updates the caller's own object: the href is encoded, the paths are
  // readable, and each keeps its parent part "Inbox" with its own separator.
  ScriptHost renamed(old.get());
  EXPECT_EQ(renamed.Get("UID"), Url("/exchange/alice/Inbox/New%20%23Name/"));
  EXPECT_EQ(renamed.Get("FullPath"), "Inbox/New #Name");
  EXPECT_EQ(renamed.Get("ServerPath"), "Inbox/New #Name");
  EXPECT_EQ(renamed.Get("LocalPath"), "Inbox\\New #Name");
  EXPECT_EQ(renamed.Get("Name"), "New #Name");

  frame::ComPtr<IImap4Folder> top = Folder(Url("/exchange/alice/Top/"), "Top");
  ASSERT_EQ(session_.host->Call("RenameFolder", {Object(top.get()), Text("Renamed")}), S_OK) << Description();
  // A folder at the top has no parent part, so the new name is the whole path.
  EXPECT_EQ(ScriptHost(top.get()).Get("FullPath"), "Renamed");

  frame::ComPtr<IImap4Folder> gone = Folder(Url("/exchange/alice/Gone/"), "Gone");
  EXPECT_EQ(session_.host->Call("RenameFolder", {Object(gone.get()), Text("X")}), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "404 Not Found\r\n");
  // The server refused the move, so the object must still name the folder that exists.
  EXPECT_EQ(ScriptHost(gone.get()).Get("FullPath"), "Gone");
}

TEST_F(WebDavFolderChanges, AFolderOnAnotherServerIsNeverRequested) {
  ConnectWith({});
  frame::ComPtr<IImap4Folder> away = Folder("http://evil.example/exchange/alice/Inbox/", "Inbox");
  EXPECT_EQ(session_.host->Call("DeleteFolder", {Object(away.get())}), DISP_E_EXCEPTION);
  // The only request is the SEARCH of Connect, so the foreign folder was refused before anything
  // was sent.
  EXPECT_EQ(Requests().size(), 1u);
}

}  // namespace
}  // namespace qp::test
