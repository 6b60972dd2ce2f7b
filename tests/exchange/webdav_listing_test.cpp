// The WebDAV listing and count: the Exchange SQL of each filter (values
// escaped for their literals and the XML around them), the "Range" window
// of SeqRange, the MailInfo items read from the answer, and the count of
// the first response with a 200 status.
#include <gtest/gtest.h>

#include "exchange/webdav_listing.h"
#include "tests/exchange/support/webdav_client_fixture.h"

namespace qp::test {
namespace {

using client::GetMailInfosSnapshot;
using exchange::MailListQuery;

constexpr char kFolder[] = "http://mail.example.com/exchange/alice/Inbox/";
// The start of every listing query. It ends in a space because the next part follows directly,
// either the FROM clause or a further property.
constexpr char kSelect[] =
    "<?xml version=\"1.0\"?><D:searchrequest xmlns:D=\"DAV:\"><D:sql>SELECT \"DAV:href\", \"DAV:displayname\", "
    "\"urn:schemas:httpmail:read\", \"http://schemas.microsoft.com/mapi/proptag/x0e080003\" ";
// The two conditions are in every listing, so a filter can simply append a term that begins with
// "AND".
constexpr char kFrom[] =
    "FROM \"http://mail.example.com/exchange/alice/Inbox/\" WHERE \"DAV:ishidden\" = false AND \"DAV:isfolder\" = "
    "false ";
constexpr char kEnd[] = "</D:sql></D:searchrequest>";

// Returns just what the filters added between the fixed FROM clause and the closing tags. If the
// FROM clause is not found, the whole query comes back behind a marker, so the failed comparison
// shows it.
std::string Terms(const GetMailInfosSnapshot& f) {
  std::string body = MailListQuery(f, kFolder);
  size_t at = body.find(kFrom);
  if (at == std::string::npos) return "no FROM: " + body;
  // sizeof counts the final NUL of each array, hence the corrections by one. The length is the
  // size of the body less everything up to the end of kFrom and less kEnd.
  return body.substr(at + sizeof(kFrom) - 1, body.size() - at - sizeof(kFrom) + 1 - (sizeof(kEnd) - 1));
}

TEST(WebDavListQuery, EachFilterAddsItsTermAndEscapesItsValue) {
  GetMailInfosSnapshot none;
  // The options are cleared explicitly, so that no default option can add a term to the plain
  // query.
  none.options = 0;
  EXPECT_EQ(MailListQuery(none, kFolder), std::string(kSelect) + kFrom + kEnd);
  using Set = void (*)(GetMailInfosSnapshot&);
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to this plain function pointer. The case with
    // 0x6 sets the unread bit 0x2 together with the read bit 0x4, and unread wins.
    Set set;
    std::string terms;
  } cases[] = {
      {"unread wins over read", [](GetMailInfosSnapshot& f) { f.options = 0x6; },
       "AND \"urn:schemas:httpmail:read\" = false "},
      {"read", [](GetMailInfosSnapshot& f) { f.options = 0x4; }, "AND \"urn:schemas:httpmail:read\" = true "},
      {"sender with apostrophe", [](GetMailInfosSnapshot& f) { f.sender = "O'Brien"; },
       "AND \"urn:schemas:httpmail:from\" LIKE '%O''Brien%' "},
      {"subject with markup", [](GetMailInfosSnapshot& f) { f.subject = "a&b<c>"; },
       "AND \"urn:schemas:httpmail:subject\" LIKE '%a&amp;b&lt;c&gt;%' "},
      {"to or cc", [](GetMailInfosSnapshot& f) { f.toOrCc = "bob"; },
       "AND (\"urn:schemas:httpmail:to\" LIKE '%bob%' OR \"urn:schemas:httpmail:cc\" LIKE '%bob%') "},
      {"header", [](GetMailInfosSnapshot& f) { f.header = " X-Mailer : Quill'pen "; },
       "AND \"urn:schemas:mailheader:x-mailer\" LIKE '%Quill''pen%' "},
      {"header without colon", [](GetMailInfosSnapshot& f) { f.header = "X-Mailer"; }, ""},
      {"body texts play no part", [](GetMailInfosSnapshot& f) { f.body = f.subjectOrBody = "b"; }, ""},
      {"dates without the option", [](GetMailInfosSnapshot& f) { f.since = 40000, f.before = 40001; }, ""},
      {"an upper date out of range", [](GetMailInfosSnapshot& f) { f.options = 0x40, f.before = 3000000; }, ""},
      {"oldest first", [](GetMailInfosSnapshot& f) { f.options = 0x80; },
       "ORDER BY \"urn:schemas:httpmail:datereceived\" ASC "},
  };
  for (const Case& c : cases) {
    GetMailInfosSnapshot f;
    f.options = 0;
    // Runs after the options were cleared, so a case that sets none shows what its text or dates
    // do alone.
    c.set(f);
    EXPECT_EQ(Terms(f), c.terms) << c.name;
  }

  GetMailInfosSnapshot dates;
  dates.options = 0x40;
  // The values count days, with the time of day as the fraction: .5 is noon and .25 is 6 in the
  // morning.
  dates.since = 45000.5;
  dates.before = 45001.25;
  std::string terms = Terms(dates);
  // The lower bound is inclusive and the upper one exclusive, and both signs are escaped for the
  // XML. The time values themselves are not compared, so the result does not depend on the zone of
  // the test run.
  EXPECT_EQ(terms.find("AND \"urn:schemas:httpmail:datereceived\" &gt;= CAST(\""), 0u) << terms;
  EXPECT_NE(terms.find("Z\" as \"dateTime.tz\") AND \"urn:schemas:httpmail:datereceived\" &lt; CAST(\""),
            std::string::npos)
      << terms;

  GetMailInfosSnapshot entry;
  // This option asks for one more property, which must come before FROM and be set off by a comma.
  entry.options = 0x20;
  EXPECT_NE(MailListQuery(entry, kFolder).find("x0e080003\" , \"http://schemas.microsoft.com/mapi/proptag/x0fff0102\" FROM"),
            std::string::npos);
  // The folder URL stands in double quotes, so a quote within it is doubled.
  EXPECT_NE(MailListQuery(none, "http://h/a\"b/").find("FROM \"http://h/a\"\"b/\" WHERE"), std::string::npos);
}

TEST(WebDavListQuery, SeqRangeBecomesARowsWindow) {
  struct Case {
    const char* seq;
    const char* range;
  } cases[] = {{"1:10", "rows=0-9"}, {"5:10", "rows=4-9"}, {"1:1", "rows=0-0"}, {"3:*", "rows=2-"},
               {"1:*", ""},          {"5:3", "rows=4-"},   {"7", ""},          {"", ""}};
  // SeqRange counts from 1 and rows count from 0, both ends included, so "5:10" becomes 4-9. An
  // upper end below the lower one is dropped, and "5:3" reads as "from 5 on". "1:*" covers
  // everything and text without a colon is no range, so neither gives a window.
  for (const Case& c : cases) EXPECT_EQ(exchange::RowsRange(c.seq), c.range) << c.seq;
  // The apostrophe stays single here because the URL is in double quotes, unlike the scope of a
  // folder query.
  EXPECT_EQ(exchange::MailCountQuery("http://h/I'n/"),
            "<?xml version=\"1.0\"?><D:searchrequest xmlns:D=\"DAV:\"><D:sql>SELECT  \"DAV:visiblecount\" FROM "
            "\"http://h/I'n/\"  GROUP BY \"DAV:isfolder\" </D:sql></D:searchrequest>");
}

class WebDavListing : public WebDavClientTest {
 protected:
  void ConnectWith(std::vector<HttpExchange> more) {
    // The listing works on the selected folder, so Connect has to find an inbox. The last value
    // equals kFolder without its final "/", which selects it, and the "0" keeps Connect to one
    // request.
    more.insert(more.begin(), Search(FolderAnswer({{"Inbox", kFolder, "0", "http://mail.example.com/exchange/alice/Inbox"}})));
    Serve(std::move(more));
    ASSERT_EQ(Connect(), S_OK) << Description();
  }
  // Sets the parameters on the object the client hands out, and the next GetMailInfos or query
  // reads them from there. The string is freed at once because the caller keeps ownership of a
  // BSTR passed in.
  void Filter(LONG options, const char* seqRange) {
    frame::ComPtr<IGetMailInfosParamType> param;
    ASSERT_EQ(session_.client->get_GetMailInfosParam(param.put()), S_OK);
    param->put_GetMailInfosOptions(options);
    BSTR seq = SysAllocString(U16(seqRange).c_str());
    param->put_SeqRange(seq);
    SysFreeString(seq);
  }
};

TEST_F(WebDavListing, TheWindowTravelsAsRangeAndEachResponseBecomesAMailInfo) {
  std::string m1 = std::string(kFolder) + "one.EML", m2 = std::string(kFolder) + "two.EML";
  ConnectWith({Search(MessageAnswer({{m1, "1", "1000", "AAEC/w=="}, {m2, "0", "3", "AA=="}}))});
  Filter(0x20, "5:10");
  Var list;
  ASSERT_EQ(session_.host->Call("GetMailInfos", {}, &list.v), S_OK) << Description();
  RecordedRequest r = Requests().back();
  EXPECT_EQ(FieldValues(r, "Range"), (std::vector<std::string>{"rows=4-9"}));
  EXPECT_NE(r.body.find("FROM \"" + std::string(kFolder) + "\""), std::string::npos) << r.body;
  const auto& mails = session_.impl->State().mailList;
  ASSERT_EQ(mails.size(), 2u);
  ScriptHost first(mails[0].get()), second(mails[1].get());
  EXPECT_EQ(first.Get("UIDL"), m1);
  EXPECT_EQ(first.Get("ChangeKey"), m1);
  // The reported size is 1.4 times the size from the server: 1000 gives 1400, and 3 gives 4.2,
  // which is stored as 4.
  EXPECT_EQ(first.Get("Size"), "1400");
  // Index counts the items of this answer from 1, even though the window begins at the fifth
  // message.
  EXPECT_EQ(first.Get("Index"), "1");
  EXPECT_EQ(first.Get("Read"), "TRUE");
  EXPECT_EQ(second.Get("Size"), "4");
  EXPECT_EQ(second.Get("Index"), "2");
  EXPECT_EQ(second.Get("Read"), "FALSE");
  VARIANT id;
  VariantInit(&id);
  ASSERT_EQ(mails[0]->get_PR_ENTRYID(&id), S_OK);
  // The type is asserted first, because parray may be read only if the variant holds an array.
  ASSERT_EQ(V_VT(&id), VT_ARRAY | VT_UI1);
  // The text "AAEC/w==" is Base64 with two padding characters, so it decodes to four bytes.
  EXPECT_EQ(id.parray->rgsabound[0].cElements, 4u);
  VariantClear(&id);
}

TEST_F(WebDavListing, NoWindowNoRangeAndAMissingReadFailsTheListing) {
  // The first answer is an empty listing, which is a success. The second has a message with an
  // empty read value, which makes the whole listing fail instead of skipping that item.
  ConnectWith({Search(MessageAnswer({})),
               Search(MessageAnswer({{std::string(kFolder) + "a.EML", "", "10", ""}}))});
  Filter(0, "1:*");
  Var list;
  ASSERT_EQ(session_.host->Call("GetMailInfos", {}, &list.v), S_OK) << Description();
  EXPECT_TRUE(FieldValues(Requests().back(), "Range").empty());
  EXPECT_TRUE(session_.impl->State().mailList.empty());
  // Replaces the window of the first call, since the parameter object stays with the client
  // between calls.
  Filter(0, "");
  Var again;
  EXPECT_EQ(session_.host->Call("GetMailInfos", {}, &again.v), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "Invalid XML Parser error.");
}

TEST_F(WebDavListing, TheCountComesFromTheFirstResponseWithA200Status) {
  // The first response has a count too, but its 404 status rules it out, so the result is 12 and
  // neither 3 nor the sum 15.
  std::string counted = Multistatus(Response(kFolder, "<a:visiblecount>3</a:visiblecount>", "HTTP/1.1 404 Not Found") +
                                    Response(kFolder, "<a:visiblecount>12</a:visiblecount>"));
  std::string none = Multistatus(Response(kFolder, "", "HTTP/1.1 404 Not Found"));
  ConnectWith({Search(counted), Search(none)});
  LONG count = 0;
  ASSERT_EQ(session_.client->GetMailCount(&count), S_OK) << Description();
  EXPECT_EQ(count, 12);
  EXPECT_NE(Requests().back().body.find("\"DAV:visiblecount\""), std::string::npos);
  EXPECT_EQ(session_.client->GetMailCount(&count), DISP_E_EXCEPTION);
  // With no response to count from, the description is the complete answer of the server and not
  // the parser's message.
  EXPECT_EQ(Description(), none);
}

}  // namespace
}  // namespace qp::test
