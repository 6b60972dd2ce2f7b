// The listing over the wire: a folder of 1,200 items answered 500 per page,
// paged to its end or to the SeqRange window, by a script host and by an
// early-bound caller.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/exchange/ews_wire_fixture.h"

namespace qp::test {
namespace {

// Not a multiple of the 500 items a full page asks for, so paging to the end finishes on a short
// page: offset 1000 yields only 200 items.
constexpr int kFolderSize = 1200;

class EwsWireListing : public EwsWireTest {
 protected:
  // The page of the folder that a FindItem with this offset and maximum
  // gets, and the check that the request asked for exactly that page.
  static HttpExchange FolderPage(int offset, int max) {
    // The folder's end cuts the page short: offset 1000 with maximum 500 gives min(500, 200) = 200
    // items. Offsets have to stay below the folder size, or the count is no longer positive.
    int count = std::min(max, kFolderSize - offset);
    // Offsets start at 0 and item numbers at 1, hence offset + 1. The flag is true only for a page
    // that reaches item 1200. The second page of "1:700" ends at 700 with the flag false, so there
    // the listing has to stop because its window is full.
    HttpExchange page = Soap(FindItemAnswer(ItemsFrom(offset + 1, count), offset + count >= kFolderSize));
    // The check runs when the request arrives, after this function has returned, so offset and max
    // are captured by value.
    page.expect.body = [offset, max](const std::string& body) {
      return body.find("<FindItem ") != std::string::npos && Attribute(body, "Offset") == offset &&
             Attribute(body, "MaxEntriesReturned") == max;
    };
    return page;
  }

  // Compared as a whole string with the request sent, so spacing and attribute order count too,
  // including the two spaces after IndexedPageItemView.
  static std::string FindItemBody(int offset, int max) {
    return EnvelopeStart() + Header() + "<s:Body><FindItem xmlns=\"" + kMessagesNs +
           "\" xmlns:t=\"" + kTypesNs +
           "\" Traversal=\"Shallow\"><ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:AdditionalProperties>"
           "<t:FieldURI FieldURI=\"item:Size\"/><t:FieldURI FieldURI=\"message:IsRead\"/></t:AdditionalProperties>"
           "</ItemShape><IndexedPageItemView  BasePoint=\"Beginning\" Offset=\"" +
           std::to_string(offset) + "\" MaxEntriesReturned=\"" + std::to_string(max) +
           "\"/><ParentFolderIds><t:DistinguishedFolderId Id=\"inbox\"/></ParentFolderIds></FindItem></s:Body>"
           "</s:Envelope>";
  }
  // The listing through the script host's GetMailInfos or the early-bound
  // GetMailInfoList.
  HRESULT List(bool earlyBound, Infos* infos) {
    if (!earlyBound) {
      Var list;
      HRESULT hr = session_.host->Call("GetMailInfos", {}, &list.v);
      // Any result other than an array of VARIANTs leaves infos as it was; the caller learns of a
      // failure from the HRESULT.
      if (V_VT(&list.v) == (VT_ARRAY | VT_VARIANT)) *infos = MailInfosOf(list.v);
      return hr;
    }
    frame::ComPtr<IMailInfoCollection> collection;
    HRESULT hr = session_.client->GetMailInfoList(collection.put());
    LONG count = 0;
    // Without a collection the count stays 0, the loop is skipped and the call's HRESULT is
    // returned.
    if (collection) collection->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      // An empty pointer is appended first so that get_Item can fill it in place. The collection
      // is indexed from 0, while the Index property of the items starts at 1.
      infos->emplace_back();
      collection->get_Item(i, infos->back().put());
    }
    return hr;
  }
  void Window(const char* range) {
    frame::ComPtr<IGetMailInfosParamType> param;
    ASSERT_EQ(session_.client->get_GetMailInfosParam(param.put()), S_OK);
    ScriptHost(param.get()).Put("SeqRange", Text(range));
  }
};

TEST_F(EwsWireListing, TheFolderIsPagedToItsEndOrToTheWindow) {
  struct Case {
    const char* range;
    bool earlyBound;
    std::vector<std::pair<int, int>> pages;  // offset, maximum
    size_t count;
    int firstItem;
  };
  // For "450:1200" the first offset is 449; after 500 items the next is 949, and 1200 - 949 leaves
  // 251 to ask for, 751 items in all. "1101:*" has no upper bound, so it asks for a full 500 and
  // ends because the server marks its 100 items as the last.
  const std::vector<Case> cases = {
      {"", false, {{0, 500}, {500, 500}, {1000, 500}}, 1200, 1},
      {"", true, {{0, 500}, {500, 500}, {1000, 500}}, 1200, 1},
      {"1:700", false, {{0, 500}, {500, 200}}, 700, 1},
      {"450:1200", true, {{449, 500}, {949, 251}}, 751, 450},
      {"1101:*", false, {{1100, 500}}, 100, 1101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + (c.earlyBound ? " early-bound" : " by name"));
    session_.NewClient();
    std::vector<HttpExchange> pages;
    for (const auto& p : c.pages) pages.push_back(FolderPage(p.first, p.second));
    ConnectOver(pages);
    Window(c.range);
    Infos infos;
    ASSERT_EQ(List(c.earlyBound, &infos), S_OK) << Description();
    std::vector<RecordedRequest> sent = Sent();
    ASSERT_EQ(sent.size(), c.pages.size());
    EXPECT_EQ(sent[0].body, FindItemBody(c.pages[0].first, c.pages[0].second));
    EXPECT_EQ(WellFormed(sent.back().body), "");
    for (const RecordedRequest& r : sent) EXPECT_EQ(r.connection, sent[0].connection) << "one kept connection";
    ASSERT_EQ(infos.size(), c.count);
    ScriptHost first(infos.front().get()), last(infos.back().get());
    EXPECT_EQ(first.Get("UIDL"), "AAMk" + std::to_string(c.firstItem));
    EXPECT_EQ(first.Get("ChangeKey"), "CK" + std::to_string(c.firstItem));
    // Index counts within the result, not within the folder. For "450:1200" the first entry is
    // AAMk450 with Index 1 and the last is AAMk1200 (450 + 751 - 1) with Index 751.
    EXPECT_EQ(first.Get("Index"), "1");
    EXPECT_EQ(first.Get("Size"), "1400");
    EXPECT_EQ(last.Get("UIDL"), "AAMk" + std::to_string(c.firstItem + static_cast<int>(c.count) - 1));
    EXPECT_EQ(last.Get("Index"), std::to_string(c.count));
    EndServer();
  }
}

TEST_F(EwsWireListing, APageTheServerRefusesEndsTheListingWithItsStatus) {
  // The first page succeeds, so the refusal comes when 500 items have already been read. The call
  // still fails as a whole, and Pages shows that the refused page was asked for once.
  ConnectOver({FolderPage(0, 500), Soap("", 503, "Service Unavailable")});
  Infos infos;
  EXPECT_EQ(List(false, &infos), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "503 Service Unavailable\r\n");
  EXPECT_EQ(Pages(Sent()), "0/500 500/500 ");
}

}  // namespace
}  // namespace qp::test
