// Exchange Web Services over the real request object against the scripted
// loopback server: the folder walk, public folders and the mail count as a
// script host and an early-bound caller drive them, the bytes on the wire,
// and the logins (Basic after its challenge, Bearer, NTLM).
#include <gtest/gtest.h>

#include "base/base64.h"
#include "tests/exchange/support/transport_ews_fixture.h"
#include "tests/support/peers_proxies.h"

namespace qp::test {
namespace {

using EwsTransport = EwsTransportTest;

// The folder list's full paths with their ids, in list order.
std::string Paths(const client::FolderList& list) {
  // Each folder gives a line such as "Inbox/Work(AAWork)", with a P behind the bracket for a
  // public folder. The values are read as a script would read them, through the ScriptHost, so a
  // true flag comes back as the text TRUE.
  std::string out;
  for (const auto& folder : list) {
    ScriptHost f(folder.get());
    out += f.Get("FullPath") + "(" + f.Get("UID") + ")" + (f.Get("EWSPublicFolder") == "TRUE" ? "P" : "") + "\n";
  }
  return out;
}

// A line break after each body turns the requests into one text, so a single comparison checks
// both their content and order.
std::string Bodies(const std::vector<RecordedRequest>& requests) {
  std::string out;
  for (const RecordedRequest& r : requests) out += r.body + "\n";
  return out;
}

TEST_F(EwsTransport, ConnectWalksTheTreeThenPublicFoldersAndTheCount) {
  // The last value of a row says whether the folder has children. Inbox and Work carry 1 and are
  // each asked for in turn, Projects and Sent carry 0 and are not: three posts for the connect,
  // two for the public folders (the root, then Company), one for the count.
  ScriptedHttpServer server({
      Soap(FindFolderAnswer({{"Inbox", "AAInbox", "CK1", "1"}, {"Sent", "AASent", "CK3", "0"}}, {"soap", true})),
      Soap(FindFolderAnswer({{"Work", "AAWork", "CK2", "1"}})),
      Soap(FindFolderAnswer({{"Projects & <Plans>", "AAProj", "CK4", "0"}}, {"s", true})),
      Soap(FindFolderAnswer({{"Company", "P1", "K1", "1"}})),
      Soap(FindFolderAnswer({{"HR", "P2", "K2", "0"}})),
      Soap(GetFolderAnswer("42", {"soap", false})),
  });
  StartPlain(server);
  ASSERT_EQ(ConnectTo(server.port()), S_OK) << Description();
  EXPECT_EQ(session_.host->Get("Connected"), "TRUE");
  // Depth first: Sent arrives in the first answer beside Inbox, yet is listed after the whole of
  // Inbox's subtree.
  EXPECT_EQ(Paths(session_.impl->State().folderList),
            "Inbox(AAInbox)\nInbox/Work(AAWork)\nInbox/Work/Projects & <Plans>(AAProj)\nSent(AASent)\n");

  Var publicTree;
  ASSERT_EQ(session_.host->Call("QueryEWSPublicFolders", {}, &publicTree.v), S_OK) << Description();
  ASSERT_EQ(V_VT(&publicTree.v), VT_ARRAY | VT_VARIANT);
  // HR was fetched as a child of Company, so the outer array has Company alone.
  ASSERT_EQ(publicTree.v.parray->rgsabound[0].cElements, 1u);
  VARIANT* top = nullptr;
  ASSERT_EQ(SafeArrayAccessData(publicTree.v.parray, reinterpret_cast<void**>(&top)), S_OK);
  ScriptHost company(top[0].pdispVal);
  EXPECT_EQ(company.Get("FullPath"), "Company");
  EXPECT_EQ(company.Get("UID"), "P1");
  EXPECT_EQ(company.Get("EWSPublicFolder"), "TRUE");
  // Ends the lock taken by SafeArrayAccessData. A locked array cannot be destroyed, and the
  // pointer top is not to be used after this.
  SafeArrayUnaccessData(publicTree.v.parray);
  Var count;
  ASSERT_EQ(session_.host->Call("GetMailCount", {}, &count.v), S_OK) << Description();
  EXPECT_EQ(count.v.lVal, 42);

  EXPECT_EQ(server.Finish(), "");
  std::vector<RecordedRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 6u);
  const std::string publicRoot =
      "<ParentFolderIds><t:DistinguishedFolderId Id=\"publicfoldersroot\"/></ParentFolderIds>";
  const std::string getFolder = EnvelopeStart() + Header() + "<s:Body><GetFolder xmlns=\"" + kMessagesNs +
                                "\"><FolderShape><t:BaseShape>Default</t:BaseShape></FolderShape><FolderIds>"
                                "<t:DistinguishedFolderId Id=\"inbox\"/></FolderIds></GetFolder></s:Body></s:Envelope>";
  EXPECT_EQ(Bodies(seen), FindFolderBody(RootSelector()) + "\n" + FindFolderBody(IdSelector("AAInbox")) + "\n" +
                              FindFolderBody(IdSelector("AAWork")) + "\n" + FindFolderBody(publicRoot) + "\n" +
                              FindFolderBody(IdSelector("P1")) + "\n" + getFolder + "\n");
  for (const RecordedRequest& r : seen) {
    EXPECT_EQ(WellFormed(r.body), "");
    EXPECT_EQ(r.connection, 1) << "the kept object keeps its connection";
  }
}

TEST_F(EwsTransport, EarlyBoundCallsGoOverTheSameWire) {
  ScriptedHttpServer server({Soap(FindFolderAnswer({{"Inbox", "A1", "C1", "0"}})),
                             Soap(FindFolderAnswer({{"Inbox", "A1", "C1", "0"}, {"Archive", "A2", "C2", "0"}})),
                             Soap(GetFolderAnswer(" 7 ", {"s", true}))});
  StartPlain(server);
  frame::ComPtr<IMailServer> settings = SettingsFor(server.port());
  IMailClient* client = session_.client.get();
  ASSERT_EQ(client->Connect(settings.get()), S_OK) << Description();
  VARIANT_BOOL connected = VARIANT_FALSE;
  ASSERT_EQ(client->get_Connected(&connected), S_OK);
  EXPECT_EQ(connected, VARIANT_TRUE);
  ASSERT_EQ(client->RefreshFolders(), S_OK) << Description();
  // The refresh replaces the list: Inbox is in both answers and appears once.
  EXPECT_EQ(Paths(session_.impl->State().folderList), "Inbox(A1)\nArchive(A2)\n");
  LONG count = 0;
  ASSERT_EQ(client->GetMailCount(&count), S_OK) << Description();
  // The count is sent as " 7 " with blanks around it, which the reading must tolerate.
  EXPECT_EQ(count, 7);
  EXPECT_EQ(server.Finish(), "");
}

std::string Token(const std::string& claims) {
  // Three parts joined by dots, of which only the middle one, the claims, differs from case to
  // case.
  return "eyJhbGciOiJub25lIn0." + Base64UrlEncodeText(claims.c_str()) + ".c2ln";
}

// One row of the byte-for-byte test. The token decides the login as well: if empty, the server
// asks for Basic; if filled, it goes out as a Bearer header with AuthType 3.
struct WireCase {
  const char* name;
  std::string token;       // "" for Basic
  std::string impersonate;  // EWSImpersonatedUser
  std::string anchor;      // X-AnchorMailbox expected ("" for none)
};

// The request head as the server received it, with the port and the body's
// length put in for the test to compare.
std::string ExpectedHead(int port, const std::string& fields, size_t length) {
  // The fields stand between Host and Content-Length, so they must be in wire order and each end
  // in CRLF.
  return "POST /ews/exchange.asmx HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + fields +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

TEST_F(EwsTransport, RequestsGoOutByteForByteWithTheLoginAndAnchor) {
  const std::string upn = Token("{\"upn\":\"alice@example.com\"}");
  const std::string bare = Token("{\"appid\":\"robot\"}");
  // The anchor is the impersonated user where one is set. Without one, a token naming its user by
  // upn or unique_name gets none, while a token with neither claim gets the client's user, alice;
  // plain Basic gets none.
  const std::vector<WireCase> cases = {
      {"basic", "", "", ""},
      {"basic impersonating", "", "bob&co@example.com", "bob&co@example.com"},
      {"bearer with upn", upn, "", ""},
      {"bearer with unique_name", Token("{\"unique_name\":\"alice@example.com\"}"), "", ""},
      {"bearer without user claims", bare, "", "alice"},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    session_.NewClient();
    HttpExchange find = Soap(FindFolderAnswer({}));
    find.auth = c.token.empty() ? HttpAuth{HttpAuth::kBasic, "alice", "secret", nullptr}
                                : HttpAuth{HttpAuth::kBearer, "", c.token, nullptr};
    // One exchange is scripted, yet Basic leaves two requests: the challenge is the server's own
    // reply and does not use the exchange up.
    ScriptedHttpServer server({find});
    StartPlain(server);
    SettingPuts puts;
    // This assignment replaces the whole list, so the impersonated user has to be added after it.
    if (!c.token.empty()) puts = {{"AuthType", Long(3)}, {"Password", Text(c.token.c_str())}};
    if (!c.impersonate.empty()) puts.push_back({"EWSImpersonatedUser", Text(c.impersonate.c_str())});
    ASSERT_EQ(ConnectTo(server.port(), puts), S_OK) << Description();
    EXPECT_EQ(server.Finish(), "");
    std::vector<RecordedRequest> seen = server.Requests();
    // Basic answers the challenge; the token goes with the first request.
    ASSERT_EQ(seen.size(), c.token.empty() ? 2u : 1u);
    const RecordedRequest& last = seen.back();
    // The same user goes out in two forms: with its & escaped inside the XML body, and unescaped
    // in the X-AnchorMailbox header.
    std::string principal = c.anchor.empty() ? "" : Esc(c.anchor);
    std::string body = FindFolderBody(RootSelector(), principal);
    EXPECT_EQ(last.body, body);
    EXPECT_EQ(WellFormed(last.body), "");
    // The object's own Basic answer goes right after Host; the token is a
    // header of the sender's, in the order it sets them.
    std::string fields = c.token.empty() ? "Authorization: Basic YWxpY2U6c2VjcmV0\r\nContent-Type: text/xml\r\n"
                                         : "Content-Type: text/xml\r\nAuthorization: Bearer " + c.token + "\r\n";
    if (!c.anchor.empty()) fields += "X-AnchorMailbox: " + c.anchor + "\r\n";
    EXPECT_EQ(last.raw, ExpectedHead(server.port(), fields, body.size()) + body);
    if (c.token.empty()) {
      EXPECT_EQ(Field(seen[0], "Authorization"), "") << "credentials only after the challenge";
      // The first request, still without credentials, already carries the full body, and the
      // second repeats it.
      EXPECT_EQ(seen[0].body, body);
    }
  }
}

TEST_F(EwsTransport, NtlmLogsInAtTheScriptedChallenge) {
  HttpExchange find = Soap(FindFolderAnswer({{"Inbox", "A1", "C1", "0"}}));
  find.auth.scheme = HttpAuth::kNtlm;
  ScriptedHttpServer server({find});
  StartPlain(server);
  ASSERT_EQ(ConnectTo(server.port()), S_OK) << Description();
  EXPECT_EQ(server.Finish(), "");
  std::vector<RecordedRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 3u) << "no credentials, negotiate, authenticate";
  EXPECT_EQ(Field(seen[1], "Authorization").rfind("NTLM ", 0), 0u);
  EXPECT_EQ(seen[2].body, FindFolderBody(RootSelector()));
  EXPECT_EQ(Paths(session_.impl->State().folderList), "Inbox(A1)\n");
}

TEST_F(EwsTransport, NtlmLogsInAtARealNtlmFrontServer) {
  ScriptedHttpServer server({Soap(FindFolderAnswer({{"Inbox", "A1", "C1", "1"}})),
                             Soap(FindFolderAnswer({{"Drafts", "A2", "C2", "0"}}))});
  StartPlain(server);
  // The client connects to this front, which needs the scripted server's port and so starts after
  // it. The front carries on the NTLM exchange and passes the requests on once logged in.
  ProxyPeer front(ProxyPeer::kSquidNtlmServer, server.port());
  std::string error;
  ASSERT_TRUE(front.Start(&error)) << error;
  ASSERT_EQ(ConnectTo(front.Port()), S_OK) << Description() << front.Log();
  EXPECT_EQ(Paths(session_.impl->State().folderList), "Inbox(A1)\nInbox/Drafts(A2)\n");
  EXPECT_EQ(server.Finish(), "");
  std::vector<RecordedRequest> seen = server.Requests();
  // Two folder requests and nothing of the handshake, whose rounds end at the front.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, FindFolderBody(RootSelector()));
  EXPECT_EQ(seen[1].body, FindFolderBody(IdSelector("A1")));
}

}  // namespace
}  // namespace qp::test
