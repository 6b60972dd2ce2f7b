// The Graph listing's category and follow-up-flag conditions; against the
// scripted server with the real request object, the refusal of FetchMails
// and Close letting the session's request object (and its kept-alive
// connection) go.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "exchange/graph_messages.h"
#include "tests/exchange/support/graph_client_fixture.h"

namespace qp::test {
namespace {

// [ANY] and [NONE] are matched in either case. Commas and semicolons both separate names, and
// several names are put in brackets, because the condition is later joined to others with "and",
// which binds tighter than "or". A filter of separators alone gives no condition.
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

// In these options 0x2 brings the isRead condition and 0x80 the $orderby part. The white space
// around both texts is trimmed before they are used.
TEST(GraphCategoryFilter, CategoryAndFlagFollowTheOtherConditionsTrimmedAndEscaped) {
  client::GetMailInfosSnapshot f;
  f.options = 0x2 | 0x80;
  f.categoryFilter = " \t[Any]\r\n";
  f.followUpFlag = " flagged\r\n";
  EXPECT_EQ(qp::exchange::BuildGraphFilter(f),
            "$filter=isRead eq false and categories/any() and flag/flagStatus eq 'flagged'&"
            "$orderby=ReceivedDateTime&");
  // Option 1 adds nothing, and a category filter of line ends trims to nothing, so the flag
  // condition stands first with no "and" before it.
  f.options = 1;
  f.categoryFilter = "\r\n";
  f.followUpFlag = "it's";
  EXPECT_EQ(qp::exchange::BuildGraphFilter(f), "$filter=flag/flagStatus eq 'it%27%27s'&");
  f.categoryFilter = ";";
  f.followUpFlag = " ";
  EXPECT_EQ(qp::exchange::BuildGraphFilter(f), "") << "nothing named, no condition";
}

// Established loopback connections of this process to the port.
int ConnectionsTo(int port) {
  // Addresses in this Linux table are hexadecimal, as in 0100007F:1F90 for port 8080, hence the
  // base 16 below. Matching the remote port counts the client's end of a connection; the server's
  // end has that port as its local one.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    size_t colon = remote.find(':');
    // State 01 is an established connection, so one that is already closing is not counted.
    if (colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == port && state == "01")
      ++count;
  }
  return count;
}

class GraphListing : public GraphClientTest {
 protected:
  // Null when the client's back end is not the Graph one, which is why the test asserts on it
  // before use.
  qp::exchange::GraphBackEnd* Graph() { return dynamic_cast<qp::exchange::GraphBackEnd*>(&session_.impl->BackEnd()); }
};

TEST_F(GraphListing, FetchMailsIsRefusedBeforeAnyRequestAndUnrecorded) {
  ConnectThen({});
  std::string before = Host().Get("Conversation");
  for (VARIANT_BOOL headerOnly : {VARIANT_FALSE, VARIANT_TRUE}) {
    Var out;
    EXPECT_EQ(Host().Call("FetchMails", {Bool(headerOnly)}, &out.v), DISP_E_EXCEPTION);
    // 0x80020009 is DISP_E_EXCEPTION itself, so the host finds the same code in the exception's
    // details as in the call's result.
    EXPECT_EQ(static_cast<ULONG>(Host().scode), 0x80020009u);
    EXPECT_EQ(Host().description, "Mail Server: 500 Ms Graph API doesn't support this method!");
    EXPECT_EQ(Description(), "Mail Server: 500 Ms Graph API doesn't support this method!");
  }
  EXPECT_EQ(Host().Get("Conversation"), before);
  EXPECT_EQ(Host().Get("Connected"), "TRUE");
  EXPECT_EQ(server_->Finish(), "");
  EXPECT_EQ(Requests().size(), 1u) << "only the probe";
}

TEST_F(GraphListing, CloseLetsTheRequestObjectGoAndConnectStartsAgain) {
  // ConnectThen's own probe comes first; the InboxProbe here answers the second Connect, and the
  // last exchange answers GetMailCount. That makes the three requests counted at the end.
  ConnectThen({InboxProbe(), GraphExchange("GET", "mailFolders/inbox", GraphInboxJson())});
  ASSERT_NE(Graph(), nullptr);
  EXPECT_TRUE(Graph()->graph().connected());
  EXPECT_EQ(ConnectionsTo(server_->port()), 1) << "the probe's connection is kept alive";
  ASSERT_EQ(Host().Call("Close"), S_OK);
  EXPECT_FALSE(Graph()->graph().connected());
  EXPECT_EQ(ConnectionsTo(server_->port()), 0) << "the request object and its connection are gone";
  // Had this call sent anything, it would have used up the exchange meant for the second Connect.
  EXPECT_EQ(Host().Call("GetMailCount"), DISP_E_EXCEPTION);
  EXPECT_EQ(Requests().size(), 1u) << "nothing is sent while closed";
  ASSERT_EQ(Connect(), S_OK) << Description();
  EXPECT_TRUE(Graph()->graph().connected());
  EXPECT_EQ(Host().Get("GetMailCount"), "60");
  EXPECT_EQ(server_->Finish(), "");
  std::vector<RecordedRequest> seen = Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[1].connection, seen[0].connection) << "a new request object after Close";
}

}  // namespace
}  // namespace qp::test
