// The Graph listing's category and follow-up-flag conditions, and the
// refusal of FetchMails against the scripted server with the real request
// object.
#include <gtest/gtest.h>

#include "exchange/graph_messages.h"
#include "tests/exchange/support/graph_client_fixture.h"

namespace qp::test {
namespace {

TEST(GraphCategoryFilter, AnyNoneAndNamesGiveTheirConditions) {
  const struct {
    const char* filter;
    const char* condition;
  } cases[] = {
      {"[ANY]", "categories/any()"},
      {"[none]", "not(categories/any())"},
      {"Red", "categories/any(c:c eq 'Red')"},
      {"Red; Blue", "(categories/any(c:c eq 'Red') or categories/any(c:c eq 'Blue'))"},
      {"Red,Blue;Green", "(categories/any(c:c eq 'Red') or categories/any(c:c eq 'Blue') or "
                         "categories/any(c:c eq 'Green'))"},
      {"Team O'Neil", "categories/any(c:c eq 'Team%20O%27%27Neil')"},
      {"Rot\xc3\xa9", "categories/any(c:c eq 'Rot%C3%A9')"},
      {"a&b=c", "categories/any(c:c eq 'a%26b%3Dc')"},
      {" ,; ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qp::exchange::BuildGraphCategoryFilter(c.filter), c.condition) << c.filter;
}

TEST(GraphCategoryFilter, CategoryAndFlagFollowTheOtherConditionsTrimmedAndEscaped) {
  client::GetMailInfosSnapshot f;
  f.options = 0x2 | 0x80;
  f.categoryFilter = " \t[Any]\r\n";
  f.followUpFlag = " flagged\r\n";
  EXPECT_EQ(qp::exchange::BuildGraphFilter(f),
            "$filter=isRead eq false and categories/any() and flag/flagStatus eq 'flagged'&"
            "$orderby=ReceivedDateTime&");
  f.options = 1;
  f.categoryFilter = "\r\n";
  f.followUpFlag = "it's";
  EXPECT_EQ(qp::exchange::BuildGraphFilter(f), "$filter=flag/flagStatus eq 'it%27%27s'&");
  f.categoryFilter = ";";
  f.followUpFlag = " ";
  EXPECT_EQ(qp::exchange::BuildGraphFilter(f), "") << "nothing named, no condition";
}

using GraphListing = GraphClientTest;

TEST_F(GraphListing, FetchMailsIsRefusedBeforeAnyRequestAndUnrecorded) {
  ConnectThen({});
  std::string before = Host().Get("Conversation");
  for (VARIANT_BOOL headerOnly : {VARIANT_FALSE, VARIANT_TRUE}) {
    Var out;
    EXPECT_EQ(Host().Call("FetchMails", {Bool(headerOnly)}, &out.v), DISP_E_EXCEPTION);
    EXPECT_EQ(static_cast<ULONG>(Host().scode), 0x80020009u);
    EXPECT_EQ(Host().description, "Mail Server: 500 Ms Graph API doesn't support this method!");
    EXPECT_EQ(Description(), "Mail Server: 500 Ms Graph API doesn't support this method!");
  }
  EXPECT_EQ(Host().Get("Conversation"), before);
  EXPECT_EQ(Host().Get("Connected"), "TRUE");
  EXPECT_EQ(server_->Finish(), "");
  EXPECT_EQ(Requests().size(), 1u) << "only the probe";
}

}  // namespace
}  // namespace qp::test
