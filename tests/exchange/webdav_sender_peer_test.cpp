// The WebDAV sender against a real Apache httpd with mod_dav: every verb
// with its real answer over http and https, the answer's bytes intact, the
// status failures and their texts, the answer's fields, the transcript of
// one request, and URLs off the mailbox's server refused unsent.
#include <gtest/gtest.h>

#include "client/http_back_end_makers.h"
#include "exchange/webdav_sender.h"
#include "exchange/webdav_back_end.h"
#include "tests/client/support/client_session.h"
#include "tests/support/scripted_http_server.h"
#include "tests/platform/tls/support/test_pki.h"
#include "tests/support/peers_apache.h"
#include "tests/support/platform_module.h"

namespace qp::test {
namespace {

using exchange::WebDavCall;
using exchange::WebDavContext;
using exchange::WebDavRequest;

// Sends single WebDAV requests through the sender to a live httpd and checks the result, the
// recorded code and error text, and the transcript. A test first calls UseMailbox, which leaves
// the client holding settings for the server's /dav/ tree, and then Send, which runs one call
// against that session. The settings decide the credentials and which server a URL may name, so
// UseMailbox must come before any Send. The last test goes on to replay a real answer to a
// connecting client.
class WebDavSenderPeer : public ::testing::Test {
 protected:
  // Each step needs the one before: the CA signs the leaf, the server starts with the leaf, and
  // the CA has to be in the root store for the https rounds to be accepted.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(RegisterPlatformModule(&error)) << error;
    ASSERT_TRUE(pki_.MakeCa(&error)) << error;
    ASSERT_TRUE(pki_.MakeLeaf("localhost", {}, &leaf_, &error)) << error;
    ASSERT_TRUE(apache_.Start(leaf_.certificate, leaf_.key, &error)) << error;
    ASSERT_TRUE(TrustInRootStore(pki_.CaCertificate()));
    session_.Open();
  }
  // The client goes first, while its server is still running.
  void TearDown() override {
    session_.Drop();
    apache_.Stop();
  }
  // The client's settings copy for the mailbox /dav/<user> of that base;
  // Connect itself fails (apache has no SEARCH), the copy stays.
  void UseMailbox(const std::string& base, const char* password = ApachePeer::kPassword) {
    // The maker registered under 3 is taken out for the length of Connect and put back afterwards,
    // so later connections find the registration as it was. The result of Connect is dropped
    // because only the stored settings matter.
    client::HttpBackEndMaker kept = client::HttpBackEndMakerFor(3);
    client::InstallHttpBackEndMaker(3, nullptr);
    frame::ComPtr<IMailServer> settings = ClientSession::Settings(base.c_str(), 0, 3);
    // The password has to be set before Connect, because the client works from its own copy of the
    // settings.
    ScriptHost(settings.get()).Put("Password", Text(password));
    session_.Connect(settings.get());
    client::InstallHttpBackEndMaker(3, kept);
  }
  bool Send(const WebDavCall& call, std::string* answer = nullptr) {
    std::string ignored;
    // Each call gets a new context without cookies, so nothing carries over from one request to
    // the next except what the session holds.
    WebDavContext dav{*session_.impl, {}, false};
    return WebDavRequest(dav, call, answer ? answer : &ignored);
  }
  // A HeaderCollection holding these fields.
  static frame::ComPtr<IHeaderCollection> Fields(const std::vector<std::pair<const char*, const char*>>& items) {
    // The checks are EXPECT because an ASSERT cannot be used in a function that returns a value.
    frame::ComPtr<IHeaderCollection> out;
    EXPECT_EQ(CoCreateInstance(CLSID_HeaderCollection, nullptr, CLSCTX_ALL, IID_IHeaderCollection, out.put_void()),
              S_OK);
    for (const auto& [key, value] : items) {
      frame::ComPtr<IHeaderItem> item;
      EXPECT_EQ(CoCreateInstance(CLSID_HeaderItem, nullptr, CLSCTX_ALL, IID_IHeaderItem, item.put_void()), S_OK);
      ScriptHost(item.get()).Put("HeaderKey", Text(key));
      ScriptHost(item.get()).Put("HeaderValue", Text(value));
      out->Add(item.get());
    }
    return out;
  }
  std::string Code() { return session_.impl->ServerCode(); }
  std::string Description() { return session_.Description(); }

  // Members are destroyed in reverse order, so the session goes before the server and the keys.
  TestPki pki_;
  TestPki::Leaf leaf_;
  ApachePeer apache_;
  ClientSession session_;
};

// Asks for a single property, enough to make the server answer with a multistatus.
constexpr char kPropfind[] =
    "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/></D:prop></D:propfind>";
// Sets a property in a namespace of the test's own.
constexpr char kProppatch[] =
    "<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:Q=\"urn:qp:\"><D:set><D:prop>"
    "<Q:read>1</Q:read></D:prop></D:set></D:propertyupdate>";

// The steps build on each other and must stay in this order. a.eml is copied into col/ and then
// moved to c.eml, so the later steps work on c.eml. The repeated MKCOL and DELETE hit a collection
// that exists and a file that is gone. The last DELETE takes col/ with the copy in it, which lets
// the https round run the same steps again.
TEST_F(WebDavSenderPeer, RunsEveryVerbWithItsRealAnswerOverHttpAndHttps) {
  for (bool tls : {false, true}) {
    std::string root = tls ? apache_.HttpsUrl("/dav/") : apache_.HttpUrl("/dav/");
    SCOPED_TRACE(root);
    UseMailbox(root);
    const std::string message = "Subject: hi\r\n\r\nbody\r\n";
    // The calls take bodies and destinations by pointer, so these strings have to outlive the
    // loop. &empty passes an empty body, nullptr none at all.
    const std::string empty, propfind = kPropfind, proppatch = kProppatch;
    const std::string copy = root + "col/b.eml", moved = root + "c.eml";
    struct Step {
      std::string verb, path;
      const std::string* body;
      const std::string* destination;
      const char* type;
      bool ok;
      std::string code, text;
    } steps[] = {
        {"PUT", "a.eml", &message, nullptr, "message/rfc822", true, "", ""},
        {"MKCOL", "col/", &empty, nullptr, "text/xml", true, "", ""},
        {"MKCOL", "col/", &empty, nullptr, "text/xml", false, "405", "405 Method Not Allowed\r\n"},
        {"COPY", "a.eml", nullptr, &copy, "text/xml", true, "", ""},
        {"MOVE", "a.eml", nullptr, &moved, "text/xml", true, "", ""},
        {"PROPPATCH", "c.eml", &proppatch, nullptr, "text/xml", true, "", ""},
        {"PROPFIND", "c.eml", &propfind, nullptr, "text/xml", true, "", ""},
        {"DELETE", "c.eml", nullptr, nullptr, "text/xml", true, "", ""},
        {"DELETE", "c.eml", nullptr, nullptr, "text/xml", false, "404", "404 Not Found\r\n"},
        {"DELETE", "col/", nullptr, nullptr, "text/xml", true, "", ""},
    };
    for (const Step& s : steps) {
      std::string url = root + s.path;
      WebDavCall call{url, s.verb.c_str(), s.type, s.body, s.destination};
      std::string answer;
      EXPECT_EQ(Send(call, &answer), s.ok) << s.verb << " " << s.path << ": " << Description();
      // Code and text are compared for the refused steps only; in the other rows they are
      // placeholders.
      if (!s.ok) {
        EXPECT_EQ(Code(), s.code);
        EXPECT_EQ(Description(), s.text);
      }
      if (s.verb == "PROPFIND") {
        EXPECT_NE(answer.find("multistatus"), std::string::npos) << answer;
      }
    }
  }
}

TEST_F(WebDavSenderPeer, WholeMessageComesBackByteForByte) {
  for (bool tls : {false, true}) {
    std::string root = tls ? apache_.HttpsUrl("/dav/") : apache_.HttpUrl("/dav/");
    UseMailbox(root);
    // 300 rounds of all 256 byte values make 76800 bytes, with NUL, CR and LF among them, so
    // cutting at a NUL or converting line ends would show.
    std::string bytes;
    for (int round = 0; round < 300; ++round)
      for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    std::string url = root + "whole.eml";
    ASSERT_TRUE(Send({url, "PUT", "message/rfc822", &bytes, nullptr, 2})) << Description();
    std::string answer;
    ASSERT_TRUE(Send({url, "GET", nullptr}, &answer)) << Description();
    // The size gives a readable hint first; the contents are compared as a plain bool so that a
    // failure does not print the whole binary text.
    EXPECT_EQ(answer.size(), bytes.size());
    EXPECT_TRUE(answer == bytes) << "bytes changed on the way";
  }
}

TEST_F(WebDavSenderPeer, StatusFailuresKeepTheServersCodeAndText) {
  std::string root = apache_.HttpUrl("/dav/");
  UseMailbox(root, "wrong");
  std::string url = root + "readme.txt";
  EXPECT_FALSE(Send({url, "GET", nullptr}));
  EXPECT_EQ(Code(), "401");
  EXPECT_EQ(Description(), "401 Unauthorized\r\n");

  // Replaces the settings with the wrong password, so the failures below are no longer about
  // credentials.
  UseMailbox(root);
  std::string propfind = kPropfind;
  // mod_dav refuses a PROPFIND over the whole tree.
  frame::ComPtr<IHeaderCollection> depth = Fields({{"Depth", "infinity"}});
  WebDavCall whole{root, "PROPFIND", "text/xml", &propfind};
  whole.extra = depth.get();
  EXPECT_FALSE(Send(whole));
  EXPECT_EQ(Code(), "403");
  EXPECT_EQ(Description(), "403 Forbidden\r\n");

  // A COPY that may not overwrite an existing target: 412, and the answer's
  // fields still reach the caller's list.
  std::string text = "x";
  // The source has to exist, or the COPY would fail for another reason than the existing target.
  ASSERT_TRUE(Send({root + "p.txt", "PUT", "text/plain", &text}));
  frame::ComPtr<IHeaderCollection> fields = Fields({}), noOverwrite = Fields({{"Overwrite", "F"}});
  std::string target = root + "readme.txt";
  WebDavCall copy{root + "p.txt", "COPY", "text/xml", nullptr, &target};
  copy.extra = noOverwrite.get();
  copy.answerFields = fields.get();
  EXPECT_FALSE(Send(copy));
  EXPECT_EQ(Code(), "412");
  EXPECT_EQ(Description(), "412 Precondition Failed\r\n");
  LONG count = 0;
  fields->get_Count(&count);
  // The client adds the status as an entry of its own behind the server's fields, so at least two
  // entries are expected, and count - 1 is a valid index.
  ASSERT_GE(count, 2);
  frame::ComPtr<IHeaderItem> last;
  ASSERT_EQ(fields->Item(count - 1, last.put()), S_OK);
  EXPECT_EQ(ScriptHost(last.get()).Get("HeaderKey"), "HTTP-Response-Code");
  EXPECT_EQ(ScriptHost(last.get()).Get("HeaderValue"), "412");
  // Both strings belong to the caller and are freed below. A null BSTR has length 0, so a failed
  // lookup shows as a failed check.
  BSTR key = SysAllocString(u"Date");
  BSTR date = nullptr;
  EXPECT_EQ(fields->GetValueOfKey(key, &date), S_OK);
  EXPECT_NE(SysStringLen(date), 0u);
  SysFreeString(date);
  SysFreeString(key);
}

TEST_F(WebDavSenderPeer, ADeleteAnsweredWithoutABodyWritesTheseTranscriptLines) {
  std::string root = apache_.HttpUrl("/dav/");
  UseMailbox(root);
  std::string text = "x";
  ASSERT_TRUE(Send({root + "d.txt", "PUT", "text/plain", &text}));
  // The PUT has already written to the transcript; only what comes after this length belongs to
  // the DELETE.
  std::string before = session_.host->Get("Conversation");
  std::string url = root + "d.txt";
  ASSERT_TRUE(Send({url, "DELETE", "text/xml"})) << Description();
  std::string added = session_.host->Get("Conversation").substr(before.size());
  // The line about posting data appears even for a request without a body, and the bare status is
  // followed by an empty line.
  EXPECT_EQ(added, url + "\r\nPost Data to Exchange WebDAV ...\r\n\r\nServer Status: 204\r\n\r\n");
}

TEST_F(WebDavSenderPeer, UrlsOffTheMailboxServerAreRefusedUnsent) {
  std::string root = apache_.HttpUrl("/dav/");
  UseMailbox(root);
  // Same machine and same port, but under another host name: the name as written decides, not the
  // address it resolves to.
  std::string elsewhere = "http://localhost:" + std::to_string(apache_.HttpPort()) + "/dav/readme.txt";
  std::string local = root + "readme.txt";
  std::string log = apache_.AccessLog();
  // The last case has an allowed URL and a foreign destination, so both have to be checked before
  // anything is sent.
  struct Case {
    std::string url;
    const std::string* destination;
  } cases[] = {{elsewhere, nullptr},
               {"file:///etc/passwd", nullptr},
               {"ftp://127.0.0.1/x", nullptr},
               {local, &elsewhere}};
  for (const Case& c : cases) {
    EXPECT_FALSE(Send({c.url, "COPY", "text/xml", nullptr, c.destination})) << c.url;
    EXPECT_EQ(Code(), "500");
  }
  // The log was read after UseMailbox, so any request from the loop would make it longer.
  EXPECT_EQ(apache_.AccessLog(), log) << "nothing reached the server";
}

// apache2 writes its multistatus with "D:" where Exchange writes "a:": a
// connected client that receives such an answer fails by the missing-node
// rule instead of reading it half.
TEST_F(WebDavSenderPeer, AnApacheMultistatusIsNoExchangeListing) {
  std::string root = apache_.HttpUrl("/dav/");
  UseMailbox(root);
  std::string propfind = kPropfind, listing;
  frame::ComPtr<IHeaderCollection> one = Fields({{"Depth", "1"}});
  WebDavCall call{root, "PROPFIND", "text/xml", &propfind};
  call.extra = one.get();
  ASSERT_TRUE(Send(call, &listing)) << Description();
  // Makes sure the answer really has the foreign prefix; without it the failure expected below
  // would prove nothing.
  ASSERT_NE(listing.find("<D:multistatus"), std::string::npos) << listing;

  // Replays the listing as the answer to the SEARCH that Connect sends, so the client meets real
  // server output at the point where it reads its folders.
  ScriptedHttpServer exchange(
      {Exchange("SEARCH", "/exchange/alice", Answer(207, "Multi-Status", listing, {{"Content-Type", "text/xml"}}))});
  std::string error;
  ASSERT_TRUE(exchange.Start(&error)) << error;
  // This Connect has to run the WebDAV back end, unlike the one in UseMailbox, so its maker is
  // installed first.
  exchange::InstallWebDavBackEnd();
  std::string host = "127.0.0.1:" + std::to_string(exchange.port());
  frame::ComPtr<IMailServer> settings = ClientSession::Settings(host.c_str(), 0, 3);
  EXPECT_EQ(session_.Connect(settings.get()), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "Invalid XML Parser error.");
  EXPECT_TRUE(session_.impl->State().folderList.empty());
  EXPECT_EQ(exchange.Finish(), "");
}

}  // namespace
}  // namespace qp::test
