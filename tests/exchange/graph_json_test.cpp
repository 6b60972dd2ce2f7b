// The Graph request bodies and the readers of Graph answers, with answers
// shaped as the Graph v1.0 examples show them; host texts escaped for
// their place.
#include <gtest/gtest.h>

#include "exchange/graph_escape.h"
#include "exchange/graph_json.h"
#include "tests/exchange/support/graph_client_fixture.h"

namespace qp::test {
namespace {

using namespace qp::exchange;
using GraphJson = GraphClientTest;

// Reads through the automation interface as a script would, so the value comes back as text: a
// boolean as "TRUE" or "FALSE", a size as "5320".
std::string InfoText(IMailInfo* info, const char* property) { return ScriptHost(info).Get(property); }

std::vector<std::string> CategoryNames(IMailInfo* info) {
  frame::ComPtr<ICategoryCollection> c;
  info->get_Categories(c.put());
  return NamesOf(c.get());
}

TEST(GraphEscape, EachPlaceGetsItsOwnEscapes) {
  EXPECT_EQ(GraphJsonEscape("a\"b\\c\n\r\t\b\f\x01 \xc3\xa9"), "a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001 \xc3\xa9");
  EXPECT_EQ(GraphPercentEncode("AZaz09-._~ /?&#%'\xc3\xa9"), "AZaz09-._~%20%2F%3F%26%23%25%27%C3%A9");
  // The quote is doubled before the percent encoding, ' to '' to %27%27; in the other order no
  // quote would be left to double.
  EXPECT_EQ(GraphODataLiteral("O'Brien & co"), "O%27%27Brien%20%26%20co");
  // A whole query is encoded here, so the characters that give it structure ($ = & and the
  // brackets, commas and single quotes) pass unchanged. A value with its own & must be encoded
  // before it goes in.
  EXPECT_EQ(GraphQueryEncode("$filter=contains(subject, 'a b')&$top=5\"<>"),
            "$filter=contains(subject,%20'a%20b')&$top=5%22%3C%3E");
}

TEST(GraphBodies, ValuesAreEscapedInTheFixedTexts) {
  EXPECT_EQ(BuildGraphFolderBody("Say \"hi\""), "{\"displayName\": \"Say \\\"hi\\\"\", \"isHidden\": false}");
  EXPECT_EQ(BuildGraphRenameBody("a\\b"), "{\"displayName\": \"a\\\\b\"}");
  EXPECT_EQ(BuildGraphDestinationBody("AAMk\"x"), "{\"destinationId\": \"AAMk\\\"x\"}");
  EXPECT_EQ(BuildGraphIsReadBody(VARIANT_TRUE), "{\"isRead\": true}");
  // VARIANT_TRUE is -1, so a plain 1 does not equal it and marks the message unread.
  EXPECT_EQ(BuildGraphIsReadBody(1), "{\"isRead\": false}");
  EXPECT_EQ(BuildGraphIsReadBody(VARIANT_FALSE), "{\"isRead\": false}");
}

TEST_F(GraphJson, AMessageResourceBecomesAMailInfo) {
  // isRead stands in capitals and still reads as true; the size is a number in quotes, taken from
  // the extended property's value.
  const std::string message =
      R"({"@odata.etag":"W/\"CQAAABYAAAB\"","id":"AAMkAGUAAAwTW09AAA=","isRead":TRUE,)"
      R"("categories":["Red category","Bl\u00e9u","Say \"x\""],"flag":{"flagStatus":"flagged"},)"
      R"("singleValueExtendedProperties":[{"id":"Integer 0xe08","value":"5320"}]})";
  frame::ComPtr<IMailInfo> info = ParseGraphMailInfo(message);
  ASSERT_TRUE(info);
  EXPECT_EQ(InfoText(info.get(), "UIDL"), "AAMkAGUAAAwTW09AAA=");
  EXPECT_EQ(InfoText(info.get(), "Read"), "TRUE");
  EXPECT_EQ(InfoText(info.get(), "Size"), "5320");
  EXPECT_EQ(InfoText(info.get(), "FollowUpFlag"), "flagged");
  EXPECT_EQ(CategoryNames(info.get()), (std::vector<std::string>{"Red category", "Bl\xc3\xa9u", "Say \"x\""}));

  // A quoted "yes" does not count as true, and a message without a flag object reports notFlagged,
  // not an empty text.
  frame::ComPtr<IMailInfo> bare = ParseGraphMailInfo(R"({"id":"B","isRead":"yes","singleValueExtendedProperties":[{"value":"0"}]})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(InfoText(bare.get(), "Read"), "FALSE");
  EXPECT_EQ(InfoText(bare.get(), "FollowUpFlag"), "notFlagged");
  EXPECT_EQ(InfoText(bare.get(), "Size"), "0");
}

TEST_F(GraphJson, PagesNumberTheirMessagesOnAndHandBackTheNextLink) {
  std::vector<frame::ComPtr<IMailInfo>> list;
  std::string next = ParseGraphMailInfoList(
      R"({"value":[{"id":"m1","isRead":false},{"id":"m2","isRead":true}],"@odata.nextLink":"https://graph.microsoft.com/v1.0/me/messages?$skip=2"})",
      &list);
  EXPECT_EQ(next, "https://graph.microsoft.com/v1.0/me/messages?$skip=2");
  // The reader appends to the list it is given: m3 is first on its page but third in the list, so
  // its Index is 3. Without a next link the result is empty.
  EXPECT_EQ(ParseGraphMailInfoList(R"({"value":[{"id":"m3"}]})", &list), "");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(InfoText(list[2].get(), "Index"), "3");
  EXPECT_EQ(InfoText(list[2].get(), "UIDL"), "m3");
  EXPECT_EQ(ParseGraphTotalItemCount(GraphInboxJson()), 60);
  // Text that does not parse as JSON gives a count of 0.
  EXPECT_EQ(ParseGraphTotalItemCount("{]"), 0);
}

TEST_F(GraphJson, TheHeaderListBecomesAHeaderBlock) {
  const std::string message =
      R"({"internetMessageHeaders":[{"name":"Subject","value":"Plain subject"},)"
      R"({"name":"From","value":"Jos\u00e9 <jose@example.org>"},{"name":"X-Id","value":"1"}],)"
      R"("toRecipients":[{"emailAddress":{"name":"Ann","address":"ann@example.org"}},)"
      R"({"emailAddress":{"name":"","address":"bob@example.org"}}]})";
  // The list has no To header, so that line is built from toRecipients, folded after the comma;
  // Bob's empty name leaves the bare address. The non-ASCII sender name becomes an encoded word
  // over its five UTF-8 bytes.
  EXPECT_EQ(ParseGraphMessageHeader(message),
            "Subject: Plain subject\r\nFrom: \"=?utf-8?B?Sm9zw6k=?=\" <jose@example.org>\r\nX-Id: 1\r\n"
            "To: \"Ann\" <ann@example.org>,\r\n  bob@example.org\r\n");
  EXPECT_EQ(ParseGraphMessageHeader(R"({"internetMessageHeaders":[{"name":"subject","value":"=?utf-8?Q?x?="}]})"),
            "subject: =?utf-8?Q?x?=\r\n");
}

TEST(GraphFolderReader, FoldersNeedANameAndAnId) {
  std::vector<GraphFolderEntry> folders;
  std::string next = ParseGraphFolderList(
      R"({"value":[{"id":"A1","displayName":"Inbox","childFolderCount":2},{"id":"","displayName":"x"},)"
      R"({"id":"A2","displayName":"Sent Items","childFolderCount":0}],"@odata.nextLink":"n"})",
      &folders);
  EXPECT_EQ(next, "n");
  // The middle entry has an empty id and is dropped, so three entries give two folders and "Sent
  // Items" moves up to index 1.
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_TRUE(folders[0].hasChildren);
  EXPECT_EQ(folders[1].name, "Sent Items");
  EXPECT_EQ(ParseGraphFolderEntry(R"({"id":"Q","displayName":"Say \"hi\""})").name, "Say \"hi\"");
  EXPECT_FALSE(folders[1].hasChildren);
}

}  // namespace
}  // namespace qp::test
