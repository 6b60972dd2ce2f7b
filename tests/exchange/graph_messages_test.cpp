// The Graph message operations as a host drives them, against the scripted
// server with the real request object: the listing with filters, sort and
// next pages, downloads byte for byte, the header block, the count, mark
// read, move, copy, delete and append.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "base/base64.h"
#include "base/byte_variant.h"
#include "exchange/com_text.h"
#include "exchange/graph_messages.h"
#include "exchange/graph_json.h"
#include "exchange/graph_pages.h"
#include "platform/sys/time.h"
#include "tests/exchange/support/graph_client_fixture.h"
#include "tests/support/scripted_http_wire.h"

namespace qp::test {
namespace {

// Written as it goes over the wire, with spaces as %20, because the server compares the request's
// query with it. The expanded property is the one MessageJson answers with the size.
constexpr char kListQuery[] =
    "$expand=singleValueExtendedProperties($filter=Id%20eq%20'LONG%200x0E08')&$select=id,isRead";

// The size goes in as a quoted string, the form in which the reader expects an extended property's
// value.
std::string MessageJson(const std::string& id, bool read, int size) {
  return R"({"@odata.etag":"W/\"CQAAABYAAAB\"","id":")" + id + R"(","isRead":)" + (read ? "true" : "false") +
         R"(,"singleValueExtendedProperties":[{"id":"Integer 0xe08","value":")" + std::to_string(size) + "\"}]}";
}
// With an empty next the link is left out altogether, which marks the last page.
std::string PageJson(const std::vector<std::string>& messages, const std::string& next = "") {
  std::string out = R"({"@odata.context":"https://graph.microsoft.com/v1.0/$metadata#users('alice')/messages","value":[)";
  for (size_t i = 0; i < messages.size(); ++i) out += (i ? "," : "") + messages[i];
  out += "]";
  if (!next.empty()) out += R"(,"@odata.nextLink":")" + next + "\"";
  return out + "}";
}

// Each test scripts the server's answers through ConnectVia, drives the client through the script
// host or its interfaces, and then calls Finish, which returns an empty text if the requests came
// as scripted. The helpers build the arguments a host would pass and read back what the client
// holds.
class GraphOps : public GraphEndpointTest {
 protected:
  // Fetched once and kept, so a filter set through it stays in force for later listings of the
  // same test until it is set again.
  IGetMailInfosParamType* Param() {
    if (!param_) session_.client->get_GetMailInfosParam(param_.put());
    return param_.get();
  }
  // The returned array is dropped; tests look at the client's own list through Listed, which also
  // shows what a failed listing leaves behind.
  HRESULT List() {
    Var out;
    return Host().Call("GetMailInfos", {}, &out.v);
  }
  const client::MailInfoList& Listed() { return session_.impl->State().mailList; }
  // Built by hand instead of taken from a listing, so a test can act on a message by its id alone
  // and needs no listing exchange in its script.
  frame::ComPtr<IMailInfo> Info(const char* id, bool read = false, LONG size = 0) {
    frame::ComPtr<IMailInfo> info;
    EXPECT_EQ(CoCreateInstance(CLSID_MailInfo, nullptr, CLSCTX_ALL, IID_IMailInfo, info.put_void()), S_OK);
    ScriptHost put(info.get());
    put.Put("UIDL", Text(id));
    put.Put("Read", Bool(read ? VARIANT_TRUE : VARIANT_FALSE));
    put.Put("Size", Long(size));
    return info;
  }
  frame::ComPtr<IImap4Folder> Folder(const char* uid) {
    frame::ComPtr<IImap4Folder> folder;
    EXPECT_EQ(CoCreateInstance(CLSID_Imap4Folder, nullptr, CLSCTX_ALL, IID_IImap4Folder, folder.put_void()), S_OK);
    ScriptHost(folder.get()).Put("UID", Text(uid));
    return folder;
  }
  // The Mail's bytes as loaded.
  std::string Content(const VARIANT& mail) {
    EXPECT_EQ(V_VT(&mail), VT_DISPATCH);
    frame::ComPtr<IMail> m;
    // EXPECT_EQ above reports a wrong type but does not stop, so the type is tested again before
    // pdispVal is touched.
    if (V_VT(&mail) != VT_DISPATCH || FAILED(mail.pdispVal->QueryInterface(IID_IMail, m.put_void()))) return {};
    Var content;
    m->get_Content(&content.v);
    BYTE* bytes = nullptr;
    DWORD count = 0;
    if (!VariantToBytes(&content.v, &bytes, &count)) return {};
    std::string out(reinterpret_cast<char*>(bytes), count);
    // VariantToBytes hands over a buffer that the caller must release with free, after the copy is
    // made.
    std::free(bytes);
    return out;
  }
  frame::ComPtr<IGetMailInfosParamType> param_;
};

TEST_F(GraphOps, ListingFiltersSortsAndFollowsNextPagesOnTheEndpoint) {
  // The match is exact, down to the doubled spaces around the bracketed sender condition. That
  // condition looks in both the name and the address; O'Brien has its quote doubled and then
  // encoded as %27%27, and the percent sign of "50% off" becomes %25.
  const std::string query = std::string("mailFolders/inbox/messages?") +
                            "$filter=isRead%20eq%20false%20and%20%20(contains(from/emailAddress/name,%20'O%27%27Brien')"
                            "%20or%20contains(from/emailAddress/address,%20'O%27%27Brien'))%20%20and%20%20contains("
                            "subject,%20'50%25%20off')%20&$orderby=ReceivedDateTime&" +
                            kListQuery + ",categories,flag&$top=500";
  // The next link is followed as the server gave it: the second request carries the skip token and
  // none of the filter, order or selection of the first.
  const std::string second = "mailFolders/inbox/messages?$skiptoken=p2";
  ConnectVia({At("GET", query, PageJson({MessageJson("m1", true, 1200), MessageJson("m2", false, 0)},
                                        std::string(kEndpoint) + second)),
              At("GET", second, PageJson({MessageJson("m3", false, 7)}))});
  Param()->put_GetMailInfosOptions(0x2 | 0x80 | 0x100 | 0x800);
  Param()->put_SenderContains(qp::exchange::Bstr("O'Brien").get());
  Param()->put_SubjectContains(qp::exchange::Bstr("50% off").get());
  ASSERT_EQ(List(), S_OK) << Description();
  EXPECT_EQ(Finish(), "");
  ASSERT_EQ(Listed().size(), 3u);
  const char* ids[] = {"m1", "m2", "m3"};
  // Index runs on across pages, so m3, alone on the second page, gets 3.
  for (size_t i = 0; i < 3; ++i) {
    ScriptHost info(Listed()[i].get());
    EXPECT_EQ(info.Get("UIDL"), ids[i]);
    EXPECT_EQ(info.Get("Index"), std::to_string(i + 1));
  }
  EXPECT_EQ(ScriptHost(Listed()[0].get()).Get("Size"), "1200");
  EXPECT_EQ(ScriptHost(Listed()[0].get()).Get("Read"), "TRUE");
}

TEST_F(GraphOps, TheHostsCategoryFilterAndFollowUpFlagFilterTheListing) {
  const std::string flag = "%20and%20flag/flagStatus%20eq%20'flagged'&";
  const std::string tail = std::string(kListQuery) + "&$top=500";
  // Two exchanges serve three List calls: the repeated one must send nothing, or it would meet the
  // [NONE] exchange with the wrong query. The & in "Blue & Co" is sent as %26, since a bare one
  // would end the $filter parameter.
  ConnectVia({At("GET",
                 "mailFolders/inbox/messages?$filter=(categories/any(c:c%20eq%20'Red')%20or%20"
                 "categories/any(c:c%20eq%20'Blue%20%26%20Co'))" + flag + tail,
                 PageJson({MessageJson("m1", true, 1)})),
              At("GET", "mailFolders/inbox/messages?$filter=not(categories/any())" + flag + tail, PageJson({}))});
  Param()->put_CategoryFilter(qp::exchange::Bstr("Red;Blue & Co").get());
  Param()->put_FollowUpFlag(qp::exchange::Bstr("flagged").get());
  ASSERT_EQ(List(), S_OK) << Description();
  ASSERT_EQ(List(), S_OK) << "unchanged filters: the list is handed out again";
  EXPECT_EQ(Listed().size(), 1u);
  // Changing one filter is enough to make the client ask again; the flag set earlier still
  // applies. The empty page then replaces the old list instead of adding to it.
  Param()->put_CategoryFilter(qp::exchange::Bstr("[NONE]").get());
  ASSERT_EQ(List(), S_OK) << Description();
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(Finish(), "");
}

TEST_F(GraphOps, ANextLinkToAnotherServerFailsTheListingAndSendsNothingThere) {
  // The first page is good and holds m1, yet the list must end up empty: a listing that fails on a
  // later page keeps nothing of the earlier ones.
  ConnectVia({At("GET", std::string("messages?") + kListQuery + "&$top=500",
                 PageJson({MessageJson("m1", true, 1)}, "http://elsewhere.test/v1.0/users/alice/messages?$skip=1"))});
  // With this option the request goes to messages directly, not to mailFolders/inbox/messages.
  Param()->put_GetMailInfosOptions(0x1000);
  EXPECT_EQ(List(), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(),
            "The next page of the message listing is not on the Graph server: "
            "http://elsewhere.test/v1.0/users/alice/messages?$skip=1\r\n");
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(Finish(), "");
}

TEST_F(GraphOps, DownloadsAreTheBytesTheServerSent) {
  // The bytes 0xE9, 0xFF and 0xFE here do not form valid UTF-8, so any decoding to text and back
  // on the way would change them.
  std::string eightBit = "From: a@example.org\r\nSubject: caf\xe9\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                         "Content-Transfer-Encoding: 8bit\r\n\r\nCaf\xe9 cr\xe8me \xff\xfe\r\n";
  std::string binary = "From: a@example.org\r\nContent-Type: application/octet-stream\r\n"
                       "Content-Transfer-Encoding: binary\r\n\r\n";
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  // The explicit length is needed because a string built from the bare literal would end at its
  // leading zero byte.
  binary += std::string("\0\r\n\0", 4);
  // The + and = of the id must be encoded in the path; the host passes the plain "AAMk+x=".
  HttpExchange first = At("GET", "messages/AAMk%2Bx%3D/$value", eightBit);
  first.reply.headers = {{"Content-Type", "text/plain"}};
  HttpExchange second = At("GET", "messages/bin/$value", binary);
  // The declared charset is wrong for these bytes on purpose of the check: whatever the header
  // says, they must arrive unchanged.
  second.reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  ConnectVia({first, second});
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  for (auto [id, bytes] : {std::pair<const char*, std::string*>{"AAMk+x=", &eightBit}, {"bin", &binary}}) {
    frame::ComPtr<IMailInfo> info = Info(id, false, 0);
    Var mail;
    ASSERT_EQ(Host().Call("GetMail", {Object(info.get())}, &mail.v), S_OK) << Description();
    EXPECT_EQ(Content(mail.v), *bytes) << id;
  }
  // The sink is a local object and the client outlives it, so it is detached before it goes out of
  // scope.
  sink.Unadvise();
  EXPECT_EQ(Finish(), "");
  std::vector<std::string> names = sink.Names();
  EXPECT_NE(std::find(names.begin(), names.end(), "OnReceivingDataStream"), names.end());
}

TEST_F(GraphOps, HeaderCountMarkMoveCopyAndDeleteSendTheirRequests) {
  // No From among the internet headers: the block's From line has to be built from the separate
  // from resource.
  const std::string headers =
      R"({"internetMessageHeaders":[{"name":"Subject","value":"Hello"}],"from":{"emailAddress":{"name":"Ann","address":"ann@example.org"}}})";
  HttpExchange mark = At("PATCH", "messages/m1", MessageJson("m1", true, 5));
  mark.expect.headers = {{"Content-Type", "application/json"}};
  mark.expect.body = [](const std::string& b) { return b == "{\"isRead\": true}"; };
  HttpExchange move = At("POST", "messages/m1/move", MessageJson("m9", true, 5), 201);
  // The folder's UID contains a double quote, which must arrive escaped, or the JSON string would
  // end after AAfold.
  move.expect.body = [](const std::string& b) { return b == "{\"destinationId\": \"AAfold\\\"er\"}"; };
  HttpExchange copy = At("POST", "messages/m1/copy", MessageJson("m8", true, 5), 201);
  // The exchanges are listed in the order of the calls below.
  ConnectVia({At("GET", "messages/m1/?$select=internetMessageHeaders,from,toRecipients,ccRecipients", headers),
              At("GET", "mailFolders/inbox", GraphInboxJson()), mark, move, copy,
              At("DELETE", "messages/m1", "", 204)});
  frame::ComPtr<IMailInfo> info = Info("m1", false, 5);
  Var header;
  ASSERT_EQ(Host().Call("GetMailHeader", {Object(info.get())}, &header.v), S_OK) << Description();
  BYTE* block = nullptr;
  DWORD length = 0;
  ASSERT_TRUE(VariantToBytes(&header.v, &block, &length));
  std::string text(reinterpret_cast<char*>(block), length);
  std::free(block);
  EXPECT_EQ(text, "Subject: Hello\r\nFrom: \"Ann\" <ann@example.org>\r\n");
  EXPECT_NE(text.find("From: \"Ann\" <ann@example.org>\r\n"), std::string::npos);
  EXPECT_EQ(Host().Get("GetMailCount"), "60");
  ASSERT_EQ(Host().Call("MarkAsRead", {Object(info.get()), Bool(VARIANT_TRUE)}), S_OK) << Description();
  // MarkAsRead updates the host's own object too. The next call relies on that to see that there
  // is nothing to change; the script holds a single PATCH.
  EXPECT_EQ(ScriptHost(info.get()).Get("Read"), "TRUE");
  // Already read: nothing is sent.
  ASSERT_EQ(Host().Call("MarkAsRead", {Object(info.get()), Bool(VARIANT_TRUE)}), S_OK) << Description();
  frame::ComPtr<IImap4Folder> folder = Folder("AAfold\"er");
  // The server answers the move with the new id m9, but the object keeps the id m1: the copy and
  // the delete that follow are still expected under messages/m1.
  ASSERT_EQ(Host().Call("Move", {Object(info.get()), Object(folder.get())}), S_OK) << Description();
  ASSERT_EQ(Host().Call("Copy", {Object(info.get()), Object(folder.get())}), S_OK) << Description();
  ASSERT_EQ(Host().Call("Delete", {Object(info.get())}), S_OK) << Description();
  EXPECT_EQ(Finish(), "");
}

// Append takes two requests: the message is posted to messages, and the id in that answer, new1,
// is then moved to the folder given by the host.
TEST_F(GraphOps, AppendUploadsTheMessageInBase64AndMovesIt) {
  const std::string message = "Subject: x\r\n\r\n\xe9t\xe9\r\n";
  HttpExchange upload = At("POST", "messages", MessageJson("new1", false, 0), 201);
  upload.expect.headers = {{"Content-Type", "text/plain"}};
  // The 19 bytes of the message become 28 characters without line breaks. Each 0xE9 is encoded as
  // the single byte it is; a conversion to UTF-8 first would give a longer text.
  upload.expect.body = [](const std::string& b) { return b == "U3ViamVjdDogeA0KDQrpdOkNCg=="; };
  HttpExchange move = At("POST", "messages/new1/move", MessageJson("new2", false, 0), 201);
  move.expect.body = [](const std::string& b) { return b == "{\"destinationId\": \"AAdrafts\"}"; };
  ConnectVia({upload, move});
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  frame::ComPtr<IImap4Folder> folder = Folder("AAdrafts");
  VARIANT bytes;
  VariantInit(&bytes);
  ASSERT_TRUE(BytesToVariant(message.data(), static_cast<LONG>(message.size()), &bytes));
  ASSERT_EQ(Host().Call("Append", {Object(folder.get()), bytes}), S_OK) << Description();
  sink.Unadvise();
  EXPECT_EQ(Finish(), "");
  std::vector<std::string> names = sink.Names();
  EXPECT_NE(std::find(names.begin(), names.end(), "OnSendingDataStream"), names.end());
}

TEST_F(GraphOps, PastThePageCapTheListingFailsInsteadOfStoppingShort) {
  std::vector<HttpExchange> pages = {Probe()};  // the session of its own probes too
  // Each page links to the next, so the third still points to p=3, for which no exchange is
  // scripted. Reading a fourth page would therefore show up as an unexpected request.
  for (int i = 0; i < 3; ++i)
    pages.push_back(At("GET", "messages?p=" + std::to_string(i),
                       PageJson({MessageJson("m" + std::to_string(i), true, 1)},
                                std::string(kEndpoint) + "messages?p=" + std::to_string(i + 1))));
  ConnectVia(pages);
  // A session of the test's own over the same client lets it call GraphReadPages with a small cap.
  // Its Connect sends another probe, hence the extra exchange at the head of the script.
  qp::exchange::GraphSession graph(*session_.impl);
  ASSERT_TRUE(graph.Connect()) << Description();
  int read = 0;
  // Returning the page's next link is what keeps the reading going; the messages themselves are
  // thrown away, as just the number of pages matters here.
  auto reader = [&read](const std::string& page) {
    ++read;
    std::vector<frame::ComPtr<IMailInfo>> list;
    return qp::exchange::ParseGraphMailInfoList(page, &list);
  };
  // The cap of 3 is reached with a link still open, so the result is false and an error is set,
  // where a quiet stop would pass off a partial listing as complete.
  EXPECT_FALSE(qp::exchange::GraphReadPages(graph, std::string(kEndpoint) + "messages?p=0", "message listing", reader, 3));
  EXPECT_EQ(read, 3);
  EXPECT_EQ(Description(), "The message listing has more than 3 pages; it was stopped.\r\n");
  // At the 500 messages a page that the listing asks for, 2000 pages come to 1,000,000 messages.
  EXPECT_EQ(qp::exchange::kMaxGraphPages, 2000);
}

class GraphFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The filter turns local dates into UTC, so the expected texts hold only with a fixed zone and
    // clock. tzset makes the C library take up the new TZ value.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // Milliseconds since 1970: 15 January 2024, 12:00 UTC.
    qp::sys::SetClockForTesting(1705320000000);  // January 2024: one hour east
  }
  void TearDown() override { qp::sys::SetClockForTesting(-1); }
};

TEST_F(GraphFilter, DatesAreUtcAndTheUpperBoundNeedsAPlausibleDate) {
  client::GetMailInfosSnapshot f;
  // 0x40 switches the date conditions on. Dates count days from 30 December 1899 in local time,
  // with the time of day as the fraction: 45353.5 is noon on 2 March, which one hour east of UTC
  // is 11:00Z.
  f.options = 0x40;
  f.since = 45352.0;  // 1 March 2024, local midnight
  f.before = 45353.5;
  EXPECT_EQ(qp::exchange::BuildGraphFilter(f),
            "$filter=ReceivedDateTime ge 2024-02-29T23:00:00Z and ReceivedDateTime le 2024-03-02T11:00:00Z&");
  // Three million days lie beyond the year 9999 (its last day is 2958465), so the upper bound is
  // left out while the lower one stays.
  f.before = 3000000;
  EXPECT_EQ(qp::exchange::BuildGraphFilter(f), "$filter=ReceivedDateTime ge 2024-02-29T23:00:00Z&");
  // since and before are still set here, but without 0x40 they add no condition.
  f.options = 0x80;
  EXPECT_EQ(qp::exchange::BuildGraphFilter(f), "$orderby=ReceivedDateTime&");
  f.options = 1;
  EXPECT_EQ(qp::exchange::BuildGraphFilter(f), "");
}

}  // namespace
}  // namespace qp::test
