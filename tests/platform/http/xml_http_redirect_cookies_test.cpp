// A followed redirect hands its Set-Cookie lines on: a login form answered
// with 302 and its cookies still shows them in getAllResponseHeaders, after
// the final answer's own lines; nothing else of the redirect stays, and a
// new request starts without them.
#include <gtest/gtest.h>

#include "tests/platform/http/xml_http_test_support.h"
#include "tests/support/scripted_http_server.h"

namespace qp::test {
namespace {

using XmlHttpRedirectCookies = XmlHttpTest;

TEST_F(XmlHttpRedirectCookies, SetCookieLinesOfAFollowedRedirectStayInTheHeaders) {
  ScriptedHttpServer server({
      Exchange("POST", "/login", Answer(302, "Found", "",
                                        {{"Location", "/landed"},
                                         {"Set-Cookie", "sessionid=abc; path=/"},
                                         {"X-Redirect-Only", "1"},
                                         {"set-cookie", "cadata=xyz; HttpOnly"}})),
      Exchange("GET", "/landed", Answer(200, "OK", "page", {{"Set-Cookie", "final=1"}})),
      Exchange("GET", "/plain", Answer(200, "OK", "again")),
  });
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  ASSERT_EQ(Open(request_.get(), "POST", server.Url("/login"), false), S_OK);
  ASSERT_EQ(SendText(request_.get(), "user=a"), S_OK) << LastErrorDescription();
  EXPECT_EQ(Status(request_.get()), 200);
  std::string headers = ResponseHeaders(request_.get());
  EXPECT_EQ(headers.find("Set-Cookie: sessionid=abc; path=/\r\nset-cookie: cadata=xyz; HttpOnly\r\n"), 0u) << headers;
  EXPECT_NE(headers.find("Set-Cookie: final=1\r\n"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("X-Redirect-Only"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("Location"), std::string::npos) << headers;

  ASSERT_EQ(Open(request_.get(), "GET", server.Url("/plain"), false), S_OK);
  ASSERT_EQ(SendNothing(request_.get()), S_OK) << LastErrorDescription();
  EXPECT_EQ(ResponseHeaders(request_.get()).find("Set-Cookie"), std::string::npos);
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace qp::test
