// The request object against the scripted loopback server: what goes out
// byte for byte, what comes back, refusals, and late binding by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "tests/platform/http/xml_http_test_support.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/scripted_http_wire.h"

namespace qp::test {
namespace {

using XmlHttpRequestTest = XmlHttpTest;

// Plays scripted exchanges on a loopback server and compares both sides: what the request object
// sent, and what it reports about the answer. A test lists the exchanges in order, starts the
// server, drives request_ through open, headers and send, then calls Finish, which must return an
// empty string. Requests and Connections then tell what arrived. Reply leaves verb and path empty,
// for tests that care about the answer alone.
HttpExchange Reply(HttpReply reply) { return Exchange("", "", std::move(reply)); }

TEST_F(XmlHttpRequestTest, SendsEveryVerbAsWrittenWithContentLengthZeroForAnEmptyBody) {
  const std::vector<std::string> verbs = {"GET",      "POST",  "PUT",  "DELETE", "PATCH",     "PROPFIND", "PROPPATCH",
                                          "SEARCH",   "COPY",  "MOVE", "MKCOL",  "SUBSCRIBE", "POLL",     "UNSUBSCRIBE"};
  std::vector<HttpExchange> script;
  // One exchange per verb, in the order in which the loop below sends them.
  for (const std::string& verb : verbs) script.push_back(Exchange(verb, "/x"));
  ScriptedHttpServer server(script);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  for (const std::string& verb : verbs) {
    ASSERT_EQ(Open(request_.get(), verb, server.Url("/x"), false), S_OK) << verb;
    // GET is sent with no body at all, the others with an empty text. That difference decides
    // whether Content-Length: 0 goes out.
    ASSERT_EQ(verb == "GET" ? SendNothing(request_.get()) : SendText(request_.get(), ""), S_OK)
        << verb << ": " << LastErrorDescription();
    EXPECT_EQ(Status(request_.get()), 200) << verb;
  }
  EXPECT_EQ(server.Finish(), "");
  std::vector<RecordedRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), verbs.size());
  for (size_t i = 0; i < verbs.size(); ++i) {
    // 14 is the length of " /x HTTP/1.1\r\n", so for GET the first 17 characters are compared. An
    // absent Content-Length reads as an empty string in the next check.
    EXPECT_EQ(seen[i].raw.substr(0, verbs[i].size() + 14), verbs[i] + " /x HTTP/1.1\r\n");
    EXPECT_EQ(FieldValue(seen[i].headers, "Content-Length"), verbs[i] == "GET" ? "" : "0") << verbs[i];
  }
  EXPECT_EQ(server.Connections(), 1) << "one kept-alive connection for all requests";
}

TEST_F(XmlHttpRequestTest, SendsHeadersExactlyAsSetInOrderAndNothingOfItsOwn) {
  ScriptedHttpServer server({Exchange("POST", "/ews")});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  ASSERT_EQ(Open(request_.get(), "POST", server.Url("/ews"), true), S_OK);
  ASSERT_EQ(SetHeader(request_.get(), "Content-Type", "text/xml"), S_OK);
  // Setting the same name twice must give two lines in the order of the calls, neither replacing
  // the first nor joining the values.
  ASSERT_EQ(SetHeader(request_.get(), "Cookie", "a=1; path=/"), S_OK);
  ASSERT_EQ(SetHeader(request_.get(), "Cookie", "b=2"), S_OK);
  ASSERT_EQ(SetHeader(request_.get(), "X-AnchorMailbox", "u@example.org"), S_OK);
  std::string body(2 * 1024 * 1024, 'x');  // large enough for libcurl to want Expect: 100-continue
  Var bytes = Var::Bytes(body);
  ASSERT_EQ(request_->send(bytes.get()), S_OK);
  // The request was opened as asynchronous, so send may return before the exchange is over.
  ASSERT_EQ(WaitDone(request_.get()), S_OK) << LastErrorDescription();
  EXPECT_EQ(server.Finish(), "");
  std::vector<RecordedRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // The + 4 keeps the blank line that ends the head. If it were missing, npos + 4 would wrap to 3
  // and the comparison would fail. As the whole head is compared, a User-Agent, Accept or Expect
  // line added by the library would be noticed.
  std::string head = seen[0].raw.substr(0, seen[0].raw.find("\r\n\r\n") + 4);
  std::string port = std::to_string(server.port());
  EXPECT_EQ(head, "POST /ews HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                      "\r\nContent-Type: text/xml\r\nCookie: a=1; path=/\r\nCookie: b=2\r\n"
                      "X-AnchorMailbox: u@example.org\r\nContent-Length: 2097152\r\n\r\n");
  EXPECT_EQ(seen[0].body, body);
}

TEST_F(XmlHttpRequestTest, RefusesUnsafeRequestsBeforeAnythingIsSent) {
  // The script is empty because nothing may arrive: besides the refusals, the test wants zero
  // connections at the end.
  ScriptedHttpServer server(std::vector<HttpExchange>{});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  // An empty header name means that Open itself must refuse the verb or URL. Otherwise Open has to
  // succeed and setRequestHeader must refuse. The length 3 keeps the zero byte in "v\0w", where a
  // plain literal would end after "v".
  struct Case {
    std::string verb, url, header, value;
  } cases[] = {
      {"GET\r\nX: y", server.Url("/"), "", ""}, {"GE T", server.Url("/"), "", ""},
      {"GET", "ftp://127.0.0.1/", "", ""},      {"GET", "file:///etc/passwd", "", ""},
      {"GET", server.Url("/a\r\nX: y"), "", ""}, {"GET", server.Url("/"), "X-A", "v\r\nInjected: 1"},
      {"GET", server.Url("/"), "X-A", std::string("v\0w", 3)}, {"GET", server.Url("/"), "X\nA", "v"},
      {"GET", server.Url("/"), "X A", "v"},
  };
  for (const Case& c : cases) {
    HRESULT opened = Open(request_.get(), c.verb, c.url, false);
    if (c.header.empty()) {
      EXPECT_EQ(opened, E_INVALIDARG) << c.verb << " " << c.url;
      EXPECT_NE(LastErrorDescription(), "");
      continue;
    }
    ASSERT_EQ(opened, S_OK);
    Var name(c.header), value;
    // Widened and allocated with an explicit length, so the embedded zero reaches setRequestHeader
    // and isn't taken for the end of the text.
    std::u16string text(c.value.begin(), c.value.end());
    value.get().vt = VT_BSTR;
    value.get().bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    EXPECT_EQ(request_->setRequestHeader(name.get().bstrVal, value.get().bstrVal), E_INVALIDARG) << c.header;
  }
  EXPECT_EQ(server.Finish(), "");
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(XmlHttpRequestTest, ReadsStatusTextHeadersAndBodiesAsTheyCame) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  // The replies are used in this order, for /a, /b and /c.
  ScriptedHttpServer server({
      Reply(Answer(401, "")),
      Reply(Answer(200, "Fine Thanks", "caf\xE9",
                   {{"Set-Cookie", "s=1; path=/"}, {"Set-Cookie", "t=2; HttpOnly"},
                    {"Content-Type", "text/plain; charset=iso-8859-1"}})),
      Reply(Answer(200, "OK", binary, {{"Content-Type", "application/octet-stream"}})),
  });
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  ASSERT_EQ(Open(request_.get(), "GET", server.Url("/a"), false), S_OK);
  ASSERT_EQ(SendNothing(request_.get()), S_OK);
  EXPECT_EQ(Status(request_.get()), 401);
  // The reply has no reason phrase, and the object must report that and not fill in the usual text
  // for 401.
  EXPECT_EQ(StatusText(request_.get()), "");
  EXPECT_EQ(ResponseText(request_.get()), "");

  ASSERT_EQ(Open(request_.get(), "GET", server.Url("/b"), false), S_OK);
  ASSERT_EQ(SendNothing(request_.get()), S_OK);
  EXPECT_EQ(StatusText(request_.get()), "Fine Thanks");
  // The lines keep the order in which they came, with both Set-Cookie lines separate.
  // Content-Length is 4 because "caf" and the byte E9 make four bytes.
  EXPECT_EQ(ResponseHeaders(request_.get()),
            "Set-Cookie: s=1; path=/\r\nSet-Cookie: t=2; HttpOnly\r\n"
            "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Length: 4\r\n");
  // The charset makes E9 one Latin-1 letter, which is C3 A9 in the UTF-8 compared here. The raw
  // body keeps the single byte.
  EXPECT_EQ(ResponseText(request_.get()), "caf\xC3\xA9");
  EXPECT_EQ(ResponseBody(request_.get()), "caf\xE9");

  ASSERT_EQ(Open(request_.get(), "GET", server.Url("/c"), false), S_OK);
  ASSERT_EQ(SendNothing(request_.get()), S_OK);
  EXPECT_EQ(ResponseBody(request_.get()), binary);
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(XmlHttpRequestTest, ReportsWhatIsNotThereYetAsAnError) {
  // Starts at a value other than 0, to show that the failing call also resets its output.
  LONG status = 7;
  EXPECT_EQ(request_->get_status(&status), E_UNEXPECTED);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(SendNothing(request_.get()), E_UNEXPECTED);
  EXPECT_NE(LastErrorDescription(), "");
  // Unlike the status, the ready state can be read before open.
  LONG state = -1;
  EXPECT_EQ(request_->get_readyState(&state), S_OK);
  EXPECT_EQ(state, kXmlHttpUninitialized);
}

TEST_F(XmlHttpRequestTest, DrivesTheAsynchronousModeByReadyStateAndOneSecondWaits) {
  HttpExchange slow = Exchange("PROPFIND", "/dav/", Answer(207, "Multi-Status", "<a/>"));
  // Longer than one wait of a second, so the loop below has to go round with the answer still
  // outstanding.
  slow.reply.delayMillis = 1500;
  ScriptedHttpServer server({slow});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  ASSERT_EQ(Open(request_.get(), "PROPFIND", server.Url("/dav/"), true), S_OK);
  LONG state = 0;
  ASSERT_EQ(request_->get_readyState(&state), S_OK);
  EXPECT_EQ(state, kXmlHttpLoaded);
  ASSERT_EQ(SendText(request_.get(), "<propfind/>"), S_OK);
  int waits = 0;
  // A wait that runs out is no error but returns S_OK, so the loop goes by the ready state and not
  // by done. The limit of 30 turns an answer that never comes into a failure instead of a hang.
  for (;;) {
    ASSERT_EQ(request_->get_readyState(&state), S_OK) << LastErrorDescription();
    if (state == kXmlHttpCompleted) break;
    EXPECT_GE(state, kXmlHttpLoading);
    Var one(1L);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(request_->waitForResponse(one.get(), &done), S_OK) << LastErrorDescription();
    ++waits;
    ASSERT_LT(waits, 30);
  }
  EXPECT_GE(waits, 1) << "the answer came only after a wait";
  EXPECT_EQ(Status(request_.get()), 207);
  EXPECT_EQ(ResponseText(request_.get()), "<a/>");
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(XmlHttpRequestTest, WorksLateBoundByName) {
  HttpExchange late = Exchange("POST", "/late", Answer(200, "OK", "<r/>"));
  // The header and body are checked on the server's side, which shows that the arguments arrived
  // in the right places.
  late.expect.headers = {{"Content-Type", "text/xml"}};
  late.expect.body = [](const std::string& b) { return b == "<q/>"; };
  ScriptedHttpServer server({late});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  IDispatch* dispatch = request_.get();
  // Does what a script engine does: looks up the name's id, then invokes it. An unknown name
  // returns its error without a call.
  auto call = [&](const char16_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    // DISPPARAMS holds the arguments last to first: open("POST", url, false) is passed as false,
    // url, "POST".
    std::reverse(args.begin(), args.end());
    DISPPARAMS params = {args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    return dispatch->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
  };
  // The VARIANTs in the argument lists are plain struct copies that share their strings with these
  // variables, which therefore have to outlive the calls.
  Var verb(std::string("POST")), url(server.Url("/late")), sync(false), type(std::string("Content-Type")),
      xml(std::string("text/xml")), body(std::string("<q/>"));
  Var ignored, status, text;
  ASSERT_EQ(call(u"open", DISPATCH_METHOD, {verb.get(), url.get(), sync.get()}, ignored.put()), S_OK);
  ASSERT_EQ(call(u"setRequestHeader", DISPATCH_METHOD, {type.get(), xml.get()}, ignored.put()), S_OK);
  ASSERT_EQ(call(u"send", DISPATCH_METHOD, {body.get()}, ignored.put()), S_OK);
  ASSERT_EQ(call(u"status", DISPATCH_PROPERTYGET, {}, status.put()), S_OK);
  ASSERT_EQ(call(u"responseText", DISPATCH_PROPERTYGET, {}, text.put()), S_OK);
  // A late-bound caller sees the type too: the LONG property has to arrive as VT_I4, the type that
  // makes lVal the member to read.
  EXPECT_EQ(status.get().vt, VT_I4);
  EXPECT_EQ(status.get().lVal, 200);
  EXPECT_EQ(TakeText(SysAllocString(text.get().bstrVal)), "<r/>");
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace qp::test
