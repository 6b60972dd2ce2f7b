// The listing over Exchange Web Services: the FindItem request of every
// filter, sort order and SeqRange window, paging, the MailInfo items read
// from the pages, and the listing's failures.
#include <gtest/gtest.h>

#include "exchange/com_text.h"
#include "exchange/ews_listing.h"
#include "exchange/exchange_text.h"
#include "tests/client/support/mail_listing.h"
#include "tests/exchange/support/ews_client_fixture.h"
#include "tests/exchange/support/ews_item_answers.h"

namespace qp::test {
namespace {

using exchange::EwsRestrictionAndSort;
using Infos = std::vector<frame::ComPtr<IMailInfo>>;

// Runs GetMailInfos against scripted answers and checks both the FindItem requests sent and the
// items handed back. ConnectThen has to come first in a test, since it uses up the folder answer
// and then queues the pages. Filter sets what the listing reads, List runs it, and Body or Offsets
// describe the requests that should have gone out.
class EwsListing : public EwsClientTest {
 protected:
  void TearDown() override {
    // The page cap is set through a free function rather than on the client, so it outlives the
    // test. Without this reset a cap of 3 would still hold for tests that run later in the same
    // process.
    exchange::SetEwsListPageCapForTesting(0);
    EwsClientTest::TearDown();
  }
  // Connects (one folder answer), then scripts the pages given.
  void ConnectThen(const std::vector<std::string>& pages, std::vector<std::pair<const char*, VARIANT>> puts = {}) {
    // Connect takes the first scripted answer, so the folder answer must be queued ahead of the
    // pages.
    Answer(FindFolderAnswer({{"Inbox", "AAInbox", "CKI", "0"}}));
    ASSERT_EQ(Connect(std::move(puts)), S_OK) << Description();
    // Drops the requests Connect made, so that requests[0] is the first FindItem in the tests
    // below.
    Script().requests.clear();
    for (const std::string& page : pages) Answer(page);
  }
  // Fills infos only when the call returned an array of variants. After a failure infos keeps what
  // it held, which lets a test that passes an empty one check that no partial list came back.
  HRESULT List(Infos* infos) {
    Var list;
    HRESULT hr = session_.host->Call("GetMailInfos", {}, &list.v);
    if (V_VT(&list.v) == (VT_ARRAY | VT_VARIANT)) *infos = MailInfosOf(list.v);
    return hr;
  }
  // Sets one listing parameter by name, the way a script host would, on the parameter object the
  // client hands out. It must run before List, which takes no arguments of its own.
  void Filter(const char* property, VARIANT value) {
    frame::ComPtr<IGetMailInfosParamType> param;
    ASSERT_EQ(session_.client->get_GetMailInfosParam(param.put()), S_OK);
    ScriptHost(param.get()).Put(property, value);
  }
  // Builds the complete expected request, compared byte for byte, so even the double space before
  // BasePoint counts. The offset is zero-based and max is the page size. Extra properties follow
  // Size and IsRead, and the restriction, with any sort order, stands between the page view and
  // the folder selector.
  static std::string Body(LONG offset, LONG max, const std::string& restriction = "",
                          const std::string& selector = InboxSelector(), const std::string& properties = "",
                          const std::string& header = Header()) {
    return EnvelopeStart() + header + "<s:Body><FindItem xmlns=\"" + kMessagesNs + "\" xmlns:t=\"" + kTypesNs +
           "\" Traversal=\"Shallow\"><ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:AdditionalProperties>"
           "<t:FieldURI FieldURI=\"item:Size\"/><t:FieldURI FieldURI=\"message:IsRead\"/>" +
           properties + "</t:AdditionalProperties></ItemShape><IndexedPageItemView  BasePoint=\"Beginning\" Offset=\"" +
           std::to_string(offset) + "\" MaxEntriesReturned=\"" + std::to_string(max) + "\"/>" + restriction +
           selector + "</FindItem></s:Body></s:Envelope>";
  }
  static std::string InboxSelector() {
    return "<ParentFolderIds><t:DistinguishedFolderId Id=\"inbox\"/></ParentFolderIds>";
  }
  // Sums up the paging of all recorded requests as "offset/max " in sending order, with a space
  // after each. The 8 and 20 are the lengths of the two search strings, so each value runs from
  // there to its closing quote: Offset="500" with MaxEntriesReturned="200" gives "500/200 ".
  static std::string Offsets() {
    std::string out;
    for (const FakeRequest& r : Script().requests) {
      size_t at = r.body.find("Offset=\"");
      size_t max = r.body.find("MaxEntriesReturned=\"");
      out += r.body.substr(at + 8, r.body.find('"', at + 8) - at - 8) + "/" +
             r.body.substr(max + 20, r.body.find('"', max + 20) - max - 20) + " ";
    }
    return out;
  }
};

// Puts the text in as it stands, so callers pass it already escaped for XML, such as "ann &amp;
// co" for the filter "ann & co".
std::string Contains(const std::string& field, const std::string& text) {
  return "<t:Contains ContainmentMode=\"Substring\" ContainmentComparison=\"IgnoreCase\"><t:FieldURI FieldURI=\"" +
         field + "\" /><t:Constant Value=\"" + text + "\" /></t:Contains>";
}

// The value is the read state an item must have to be listed, so a filter for unread items expects
// "false".
std::string IsRead(const char* value) {
  return std::string("<t:IsEqualTo><t:FieldURI FieldURI=\"message:IsRead\" /><t:FieldURIOrConstant><t:Constant "
                     "Value=\"") +
         value + "\" /></t:FieldURIOrConstant></t:IsEqualTo>";
}

TEST(EwsRestriction, EveryFilterGivesItsTermInOrder) {
  client::GetMailInfosSnapshot none;
  // Each case starts from a copy of this snapshot. Bit 1 alone adds no term, as the first case
  // shows.
  none.options = 1;
  // A DATE counts days from 30 December 1899 with the time of day as the fraction, so 45356.5 is
  // noon on 5 March 2024 and 45360.25 is 06:00 on 9 March.
  DATE since = 45356.5, before = 45360.25;
  struct Case {
    const char* name;
    void (*set)(client::GetMailInfosSnapshot&);
    std::string terms;
  };
  // The setters are stored as plain function pointers, so their lambdas cannot capture. Static
  // variables can be used without a capture, which is how the dates reach them.
  static DATE s_since, s_before;
  s_since = since;
  s_before = before;
  // The lower bound is inclusive and the upper one exclusive: an item received exactly at since is
  // listed, one received exactly at before is not.
  std::string sinceTerm = "<t:IsGreaterThanOrEqualTo><t:FieldURI FieldURI=\"item:DateTimeReceived\" "
                          "/><t:FieldURIOrConstant><t:Constant Value=\"" +
                          exchange::FormatExchangeDate(since) +
                          "\" /></t:FieldURIOrConstant></t:IsGreaterThanOrEqualTo>";
  std::string beforeTerm = "<t:IsLessThan><t:FieldURI FieldURI=\"item:DateTimeReceived\" /><t:FieldURIOrConstant>"
                           "<t:Constant Value=\"" +
                           exchange::FormatExchangeDate(before) + "\" /></t:FieldURIOrConstant></t:IsLessThan>";
  // With both read bits set, unread wins. Dates count only with option 0x40, and 3000000 lies
  // beyond the last valid DATE, 2958465 (31 December 9999), so its term is dropped. A header
  // filter with a colon has its name and value trimmed and rejoined with ": ", while one without a
  // colon keeps its outer spaces.
  std::vector<Case> cases = {
      {"none", [](auto&) {}, ""},
      {"unread", [](auto& f) { f.options |= 0x2; }, IsRead("false")},
      {"read", [](auto& f) { f.options |= 0x4; }, IsRead("true")},
      {"both read bits", [](auto& f) { f.options |= 0x6; }, IsRead("false")},
      {"since", [](auto& f) { f.options |= 0x40; f.since = s_since; }, sinceTerm},
      {"since and before", [](auto& f) { f.options |= 0x40; f.since = s_since; f.before = s_before; },
       sinceTerm + beforeTerm},
      {"dates without the option", [](auto& f) { f.since = s_since; f.before = s_before; }, ""},
      {"before too late", [](auto& f) { f.options |= 0x40; f.before = 3000000; }, ""},
      {"sender", [](auto& f) { f.sender = "ann & co"; }, Contains("message:From", "ann &amp; co")},
      {"to", [](auto& f) { f.to = "bob"; }, Contains("message:ToRecipients", "bob")},
      {"cc", [](auto& f) { f.cc = "carl"; }, Contains("message:CcRecipients", "carl")},
      {"to or cc", [](auto& f) { f.toOrCc = "dan"; },
       "<t:Or>" + Contains("message:ToRecipients", "dan") + Contains("message:CcRecipients", "dan") + "</t:Or>"},
      {"subject", [](auto& f) { f.subject = "<hi>"; }, Contains("item:Subject", "&lt;hi&gt;")},
      {"body", [](auto& f) { f.body = "it's"; }, Contains("item:Body", "it&apos;s")},
      {"subject, body and either",
       [](auto& f) {
         // All three are set on purpose: subjectOrBody takes the place of the other two, so
         // neither "a" nor "b" appears in the expected terms.
         f.subject = "a";
         f.body = "b";
         f.subjectOrBody = "c";
       },
       "<t:Or>" + Contains("item:Subject", "c") + Contains("item:Body", "c") + "</t:Or>"},
      {"header with a colon", [](auto& f) { f.header = " X-Mailer :  Tool 1 \t"; },
       Contains("item:InternetMessageHeaders", "X-Mailer: Tool 1")},
      {"header without a colon", [](auto& f) { f.header = " X-Mailer "; },
       Contains("item:InternetMessageHeaders", " X-Mailer ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client::GetMailInfosSnapshot f = none;
    c.set(f);
    // Without terms the result is an empty string and not an empty Restriction element.
    std::string expected = c.terms.empty() ? "" : "<Restriction>" + c.terms + "</Restriction>";
    // Only the case with both dates yields two terms and needs the And. An Or pair counts as one
    // term and stands directly in the Restriction.
    if (c.terms == sinceTerm + beforeTerm) expected = "<Restriction><t:And>" + c.terms + "</t:And></Restriction>";
    EXPECT_EQ(EwsRestrictionAndSort(f), expected);
  }
}

// The terms come in a fixed order, here read state, sender, header. Bit 0x80 adds no term but an
// ascending sort by received time, which follows the closed Restriction element as a sibling.
TEST(EwsRestriction, SeveralTermsAreJoinedByAndAndTheOldestFirstSortFollows) {
  client::GetMailInfosSnapshot f;
  f.options = 0x2 | 0x80;
  f.sender = "ann";
  f.header = "Subject";
  EXPECT_EQ(EwsRestrictionAndSort(f),
            "<Restriction><t:And>" + IsRead("false") + Contains("message:From", "ann") +
                Contains("item:InternetMessageHeaders", "Subject") +
                "</t:And></Restriction><SortOrder><t:FieldOrder Order=\"Ascending\"><t:FieldURI "
                "FieldURI=\"item:DateTimeReceived\" /></t:FieldOrder></SortOrder>");
}

// SeqRange is one-based and inclusive. The offset is start minus 1, the limit is end minus start
// plus 1, and a limit of 0 means no limit. The page size is the limit capped at the 500 passed in:
// "5:10" gives offset 4, limit 6 and page size 6.
TEST(EwsWindow, SeqRangeGivesTheStartAndTheLimit) {
  struct Case {
    const char* range;
    LONG offset, limit, pageSize;
  };
  // A star as the end leaves the limit at 0, and so does "5:4", where 4 - 5 + 1 is 0. A start of 0
  // counts as 1, so "0:700" has a limit of 700 and not 701. A lone "7" has no colon and selects no
  // window. Spaces around the numbers are accepted: " 2: 900" gives 900 - 2 + 1 = 899.
  for (const Case& c : std::vector<Case>{{"", 0, 0, 500},
                                         {"1:10", 0, 10, 10},
                                         {"5:10", 4, 6, 6},
                                         {"5:5", 4, 1, 1},
                                         {"3:*", 2, 0, 500},
                                         {"5:4", 4, 0, 500},
                                         {"7", 0, 0, 500},
                                         {"0:700", 0, 700, 500},
                                         {" 2: 900", 1, 899, 500}}) {
    SCOPED_TRACE(c.range);
    exchange::EwsListWindow w = exchange::EwsWindowOf(c.range, 500);
    EXPECT_EQ(w.offset, c.offset);
    EXPECT_EQ(w.limit, c.limit);
    EXPECT_EQ(w.pageSize, c.pageSize);
  }
}

TEST_F(EwsListing, AnUnfilteredListingSendsOnePlainFindItemAndReadsItsItems) {
  ConnectThen({FindItemAnswer({It("AAMk1", "CK1", "1000", "true"), It("AAMk&2", "CK2", "3", ""), It("AAMk3", "CK3", "7", "TRUE")},
                              true, {"soap", true})});
  Infos infos;
  ASSERT_EQ(List(&infos), S_OK) << Description();
  ASSERT_EQ(Script().requests.size(), 1u);
  EXPECT_EQ(Script().requests[0].body, Body(0, 500));
  // Body is put together by hand like the request itself, so equal strings alone would not show
  // that the XML parses. WellFormed returns an empty string when it does.
  EXPECT_EQ(WellFormed(Script().requests[0].body), "");
  ASSERT_EQ(infos.size(), 3u);
  struct Want {
    const char *uid, *changeKey, *size, *index, *read;
  };
  // The reported size is the server's size times 1.4 with the fraction cut off: 1000 becomes 1400,
  // 3 becomes 4 (from 4.2) and 7 becomes 9 (from 9.8). Index starts at 1. The read state is
  // matched without regard to case, and an empty one counts as unread.
  std::vector<Want> want = {{"AAMk1", "CK1", "1400", "1", "TRUE"},
                            {"AAMk&2", "CK2", "4", "2", "FALSE"},
                            {"AAMk3", "CK3", "9", "3", "TRUE"}};
  for (size_t i = 0; i < want.size(); ++i) {
    ScriptHost info(infos[i].get());
    EXPECT_EQ(info.Get("UIDL"), want[i].uid);
    EXPECT_EQ(info.Get("ChangeKey"), want[i].changeKey);
    EXPECT_EQ(info.Get("Size"), want[i].size);
    EXPECT_EQ(info.Get("Index"), want[i].index);
    EXPECT_EQ(info.Get("Read"), want[i].read);
    EXPECT_EQ(info.Get("Deleted"), "FALSE");
  }
}

// Follows filters from the host's parameter object into the request: 0x4 asks for read items, 0x80
// for oldest first. The ampersand in "R&D" must be escaped exactly once. A last page without items
// is a successful, empty listing.
TEST_F(EwsListing, TheFiltersTheHostSetTravelInTheRequest) {
  ConnectThen({FindItemAnswer({}, true)});
  Filter("GetMailInfosOptions", Long(0x4 | 0x80));
  Filter("SubjectContains", Text("R&D"));
  Infos infos;
  ASSERT_EQ(List(&infos), S_OK) << Description();
  ASSERT_EQ(Script().requests.size(), 1u);
  EXPECT_EQ(Script().requests[0].body,
            Body(0, 500,
                 "<Restriction><t:And>" + IsRead("true") + Contains("item:Subject", "R&amp;D") +
                     "</t:And></Restriction><SortOrder><t:FieldOrder Order=\"Ascending\"><t:FieldURI "
                     "FieldURI=\"item:DateTimeReceived\" /></t:FieldOrder></SortOrder>"));
  EXPECT_EQ(WellFormed(Script().requests[0].body), "");
  EXPECT_TRUE(infos.empty());
}

// Without a limit each request asks for a full 500, even the third, which brings only 200. The
// offset moves on by the items received, and Index keeps counting across pages instead of starting
// again at 1.
TEST_F(EwsListing, TwelveHundredItemsArriveInThreePagesOfFiveHundred) {
  ConnectThen({FindItemAnswer(ItemsFrom(1, 500), false), FindItemAnswer(ItemsFrom(501, 500), false),
               FindItemAnswer(ItemsFrom(1001, 200), true)});
  Infos infos;
  ASSERT_EQ(List(&infos), S_OK) << Description();
  EXPECT_EQ(Offsets(), "0/500 500/500 1000/500 ");
  ASSERT_EQ(infos.size(), 1200u);
  EXPECT_EQ(ScriptHost(infos[1199].get()).Get("Index"), "1200");
  EXPECT_EQ(ScriptHost(infos[1199].get()).Get("UIDL"), "AAMk1200");
}

// The second request asks for 700 - 500 = 200 items. Both pages say they are not the last, so it
// is the reached limit that ends the listing; no answer is scripted for a third request.
TEST_F(EwsListing, AWindowAsksOnlyForTheItemsStillMissing) {
  ConnectThen({FindItemAnswer(ItemsFrom(1, 500), false), FindItemAnswer(ItemsFrom(501, 200), false)});
  Filter("SeqRange", Text("1:700"));
  Infos infos;
  ASSERT_EQ(List(&infos), S_OK) << Description();
  EXPECT_EQ(Offsets(), "0/500 500/200 ");
  EXPECT_EQ(infos.size(), 700u);
}

// "5:10" becomes offset 4 and a page of 6. That single page fills the window, so no second request
// follows even though the server reports more.
TEST_F(EwsListing, AWindowFurtherInStartsAtItsOffset) {
  ConnectThen({FindItemAnswer(ItemsFrom(5, 6), false)});
  Filter("SeqRange", Text("5:10"));
  Infos infos;
  ASSERT_EQ(List(&infos), S_OK) << Description();
  EXPECT_EQ(Offsets(), "4/6 ");
  EXPECT_EQ(infos.size(), 6u);
}

// An empty page cannot move the offset forward, so it has to end the listing even when the server
// says more is to come. The 500 items already read are kept and the call succeeds.
TEST_F(EwsListing, AnEmptyPageEndsTheListing) {
  ConnectThen({FindItemAnswer(ItemsFrom(1, 500), false), FindItemAnswer({}, false)});
  Infos infos;
  ASSERT_EQ(List(&infos), S_OK) << Description();
  EXPECT_EQ(Offsets(), "0/500 500/500 ");
  EXPECT_EQ(infos.size(), 500u);
}

TEST_F(EwsListing, AServerThatNeverSaysLastFailsPastThePageCap) {
  exchange::SetEwsListPageCapForTesting(3);
  // Four pages are queued for a cap of three, so a fourth request would find an answer, and the
  // count of 3 shows that the cap stopped the loop. The pages hold only two items each: a short
  // page is no sign of the end. The six items already read are not handed out.
  ConnectThen({FindItemAnswer(ItemsFrom(1, 2), false), FindItemAnswer(ItemsFrom(3, 2), false),
               FindItemAnswer(ItemsFrom(5, 2), false), FindItemAnswer(ItemsFrom(7, 2), false)});
  Infos infos;
  EXPECT_EQ(List(&infos), DISP_E_EXCEPTION);
  EXPECT_EQ(Script().requests.size(), 3u);
  EXPECT_EQ(Description(), "500 The server did not end the listing after 3 pages");
  EXPECT_TRUE(infos.empty());
}

TEST_F(EwsListing, TheOptionalPropertiesAreAskedForAndRead) {
  // "Green" and "green" differ only in case and count as one category, hence the length of 2
  // below. The answer spells the property tag 0xfff while the request says 0x0FFF, so the tag must
  // be matched whatever its case and leading zero.
  std::string extra =
      "<t:Categories><t:String>Red &amp; Blue</t:String><t:String>Green</t:String><t:String>green</t:String>"
      "</t:Categories><t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0xfff\" PropertyType=\"Binary\"/>"
      "<t:Value>AAECAw==</t:Value></t:ExtendedProperty><t:Flag><t:FlagStatus>Flagged</t:FlagStatus></t:Flag>";
  ConnectThen({FindItemAnswer({It("AAMk1", "CK1", "10", "false", extra)}, true)});
  Filter("GetMailInfosOptions", Long(0x20 | 0x100 | 0x800));
  Infos infos;
  ASSERT_EQ(List(&infos), S_OK) << Description();
  // With these options the request names Exchange2013 as its server version, so Body gets this
  // header in place of its default.
  std::string header = "<s:Header><t:RequestServerVersion Version=\"Exchange2013\"/></s:Header>";
  EXPECT_EQ(Script().requests[0].body,
            Body(0, 500, "", InboxSelector(),
                 "<t:FieldURI FieldURI=\"item:Categories\"/><t:ExtendedFieldURI PropertyTag=\"0x0FFF\" "
                 "PropertyType=\"Binary\"/><t:FieldURI FieldURI=\"item:Flag\"/>",
                 header));
  ASSERT_EQ(infos.size(), 1u);
  frame::ComPtr<ICategoryCollection> categories;
  ASSERT_EQ(infos[0]->get_Categories(categories.put()), S_OK);
  // Starts at 0 because the result of get_Length is not checked; if the call fails, the length
  // assertion stops the test before Item is used.
  LONG length = 0;
  categories->get_Length(&length);
  ASSERT_EQ(length, 2);
  frame::ComPtr<ICategory> first;
  categories->Item(0, first.put());
  EXPECT_EQ(ScriptHost(first.get()).Get("Name"), "Red & Blue");
  // The MailInfo keeps its own spelling of the state.
  EXPECT_EQ(ScriptHost(infos[0].get()).Get("FollowUpFlag"), "flagged");
  Var entry;
  ASSERT_EQ(infos[0]->get_PR_ENTRYID(&entry.v), S_OK);
  ASSERT_EQ(V_VT(&entry.v), VT_ARRAY | VT_UI1);
  BYTE* bytes = nullptr;
  // Locks the array for direct access. The check that follows is an EXPECT, so the test still
  // reaches the unlock when the bytes differ.
  SafeArrayAccessData(entry.v.parray, reinterpret_cast<void**>(&bytes));
  // The Base64 text AAECAw== stands for the bytes 0, 1, 2, 3. The expected string needs its
  // explicit length of 4, because otherwise it would end at the leading zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), entry.v.parray->rgsabound[0].cElements),
            std::string("\0\1\2\3", 4));
  SafeArrayUnaccessData(entry.v.parray);
}

TEST_F(EwsListing, TheSelectedFolderAndTheAliasNameWhatIsListed) {
  // Two pages are queued because the test lists twice, first the default inbox and then the
  // selected folder. With an alias set, the inbox selector carries the mailbox address, escaped
  // for XML.
  ConnectThen({FindItemAnswer({}, true), FindItemAnswer({}, true)}, {{"Alias", Text("shared&co@example.com")}});
  Infos infos;
  ASSERT_EQ(List(&infos), S_OK) << Description();
  EXPECT_EQ(Script().requests[0].body,
            Body(0, 500, "",
                 "<ParentFolderIds><t:DistinguishedFolderId Id=\"inbox\"><t:Mailbox><t:EmailAddress>"
                 "shared&amp;co@example.com</t:EmailAddress></t:Mailbox></t:DistinguishedFolderId></ParentFolderIds>"));
  frame::ComPtr<IImap4Folder> folder = Imap4FolderAt("Work");
  // The quote in the UID would end the Id attribute early if it were not escaped. The folder is
  // addressed by this UID; its name does not appear in the request.
  folder->put_UID(exchange::Bstr("AAWork\"1").get());
  ASSERT_EQ(session_.host->Call("SelectFolder", {Object(folder.get())}), S_OK) << Description();
  ASSERT_EQ(List(&infos), S_OK) << Description();
  // The second listing is requests[1], so SelectFolder sent nothing to the server itself. A folder
  // chosen by its id is named without the alias mailbox.
  EXPECT_EQ(Script().requests[1].body,
            Body(0, 500, "", "<ParentFolderIds><t:FolderId Id=\"AAWork&quot;1\"/></ParentFolderIds>"));
}

TEST_F(EwsListing, FailuresKeepTheServersTextsOrTheParsersFixedOne) {
  struct Case {
    std::string answer;
    std::string description;
  };
  // A server error reads as its code, a space and its text, with "Unknown error" for an empty
  // text. An item without its id or size fails the whole listing, as does an HTML page in place of
  // the answer. The ReplaceAll cases depend on the exact spelling ItemsFrom produces: if that
  // changes, nothing is cut out and the answer stays valid.
  std::vector<Case> cases = {
      {ErrorAnswer("FindItem", "ErrorFolderNotFound", "The specified folder could not be found in the store."),
       "ErrorFolderNotFound The specified folder could not be found in the store."},
      {ErrorAnswer("FindItem", "ErrorAccessDenied", ""), "ErrorAccessDenied Unknown error"},
      {ReplaceAll(FindItemAnswer(ItemsFrom(1, 1), true), "<t:ItemId Id=\"AAMk1\" ChangeKey=\"CK1\"/>", ""),
       "Invalid XML Parser error"},
      {ReplaceAll(FindItemAnswer(ItemsFrom(1, 1), true), "<t:Size>1000</t:Size>", ""), "Invalid XML Parser error"},
      {HtmlLoginPage(), "Invalid XML Parser error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // Each case gets a new client and an empty script before it connects, so no answer, request or
    // error text of the previous case is left over.
    session_.NewClient();
    Script().Reset();
    ConnectThen({c.answer});
    Infos infos;
    EXPECT_EQ(List(&infos), DISP_E_EXCEPTION);
    EXPECT_EQ(Description(), c.description);
    // The same text must reach the host through the raised exception, not just through the
    // client's own description.
    EXPECT_EQ(session_.host->description, c.description);
  }
}

// The early-bound method gives a collection object where the script call gives an array of
// variants. Both are served by the same kind of FindItem answer.
TEST_F(EwsListing, TheEarlyBoundCollectionHoldsTheListing) {
  ConnectThen({FindItemAnswer(ItemsFrom(1, 2), true)});
  frame::ComPtr<IMailInfoCollection> collection;
  ASSERT_EQ(session_.client->GetMailInfoList(collection.put()), S_OK) << Description();
  LONG count = 0;
  collection->get_Count(&count);
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace qp::test
