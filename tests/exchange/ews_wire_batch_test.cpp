// FetchMails over the wire: the listing, then GetItem requests of up to 20
// items in list order, each answer's messages made Mails; OnIdle while each
// request waits, and a Cancel from it that ends the fetch; by a script host
// and by an early-bound caller.
#include <gtest/gtest.h>

#include "tests/exchange/ews_wire_fixture.h"

namespace qp::test {
namespace {

constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7);

std::string MessageOf(int n) {
  return "Subject: Message " + std::to_string(n) + "\r\nX-Bytes: \xc3\xa4\r\n\r\nBody " + std::to_string(n) + "\r\n";
}

// The answer of the batch of items first .. first + count - 1, the item
// missing (if any) answered with an error; header only: the items'
// subjects.
std::string BatchAnswer(int first, int count, bool headerOnly, int missing = 0) {
  std::vector<std::string> items;
  for (int n = first; n < first + count; ++n) {
    std::string id = "AAMk" + std::to_string(n);
    if (n == missing) items.push_back("");
    else if (headerOnly) items.push_back("<t:Message><t:Subject>Message " + std::to_string(n) + "</t:Subject></t:Message>");
    else items.push_back(MimeItem(Base64(MessageOf(n)), id));
  }
  return GetItemAnswer(items);
}

class EwsWireBatch : public EwsWireTest {
 protected:
  // The listing of count items and the batches' answers.
  void ConnectAndScript(int count, std::vector<HttpExchange> batches) {
    batches.insert(batches.begin(), Soap(FindItemAnswer(ItemsFrom(1, count), true)));
    ConnectOver(std::move(batches));
  }
  HRESULT Fetch(bool headerOnly, bool earlyBound, Var* mails) {
    VARIANT_BOOL flag = headerOnly ? VARIANT_TRUE : VARIANT_FALSE;
    if (earlyBound) return session_.client->FetchMails(flag, &mails->v);
    return session_.host->Call("FetchMails", {Bool(flag)}, &mails->v);
  }
  static std::vector<frame::ComPtr<IDispatch>> MailsOf(const Var& mails) {
    std::vector<frame::ComPtr<IDispatch>> out;
    if (V_VT(&mails.v) != (VT_ARRAY | VT_VARIANT)) return out;
    VARIANT* items = nullptr;
    SafeArrayAccessData(mails.v.parray, reinterpret_cast<void**>(&items));
    for (ULONG i = 0; i < mails.v.parray->rgsabound[0].cElements; ++i) {
      out.emplace_back();
      items[i].pdispVal->QueryInterface(IID_IDispatch, out.back().put_void());
    }
    SafeArrayUnaccessData(mails.v.parray);
    return out;
  }
  static std::string ContentOf(IDispatch* mail) {
    Var bytes;
    EXPECT_EQ(ScriptHost(mail).Call("Content", {}, &bytes.v), S_OK);
    return BytesOf(bytes.v);
  }
};

TEST_F(EwsWireBatch, FortyFiveItemsComeInBatchesOfTwentyInListOrder) {
  struct Case {
    bool headerOnly, earlyBound;
  };
  for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.headerOnly ? "headers" : "whole") + (c.earlyBound ? ", early-bound" : ", by name"));
    session_.NewClient();
    ConnectAndScript(45, {Soap(BatchAnswer(1, 20, c.headerOnly)), Soap(BatchAnswer(21, 20, c.headerOnly, 33)),
                          Soap(BatchAnswer(41, 5, c.headerOnly))});
    Var mails;
    ASSERT_EQ(Fetch(c.headerOnly, c.earlyBound, &mails), S_OK) << Description();
    std::vector<frame::ComPtr<IDispatch>> got = MailsOf(mails);
    ASSERT_EQ(got.size(), 44u) << "the item gone from the server has no Mail";
    EXPECT_EQ(ScriptHost(got[0].get()).Get("Subject"), "Message 1");
    EXPECT_EQ(ScriptHost(got[32].get()).Get("Subject"), "Message 34");
    EXPECT_EQ(ScriptHost(got[43].get()).Get("Subject"), "Message 45");
    if (!c.headerOnly) {
      EXPECT_EQ(ContentOf(got[43].get()), MessageOf(45));
    }
    std::vector<RecordedRequest> sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    const size_t ids[] = {20, 20, 5};
    const char* firstIds[] = {"AAMk1\"", "AAMk21\"", "AAMk41\""};
    for (size_t b = 0; b < 3; ++b) {
      const std::string& body = sent[b + 1].body;
      EXPECT_EQ(ItemIdsIn(body), ids[b]);
      EXPECT_NE(body.find(std::string("<ItemIds><t:ItemId Id=\"") + firstIds[b]), std::string::npos);
      EXPECT_NE(body.find(c.headerOnly ? "<t:IncludeMimeContent>false" : "<t:IncludeMimeContent>true"),
                std::string::npos);
      EXPECT_EQ(WellFormed(body), "");
      EXPECT_EQ(sent[b + 1].connection, sent[0].connection);
    }
    const std::string& last = sent[3].body;
    EXPECT_EQ(last.substr(0, last.find("<ItemShape>")), EnvelopeStart() + Header() + "<s:Body><GetItem xmlns=\"" +
                                                         kMessagesNs + "\" xmlns:t=\"" + kTypesNs + "\">");
    EXPECT_EQ(last.substr(last.find("</ItemShape>")),
              "</ItemShape><ItemIds><t:ItemId Id=\"AAMk41\" ChangeKey=\"CK41\" />\r\n<t:ItemId Id=\"AAMk42\" "
              "ChangeKey=\"CK42\" />\r\n<t:ItemId Id=\"AAMk43\" ChangeKey=\"CK43\" />\r\n<t:ItemId Id=\"AAMk44\" "
              "ChangeKey=\"CK44\" />\r\n<t:ItemId Id=\"AAMk45\" ChangeKey=\"CK45\" />\r\n</ItemIds></GetItem>"
              "</s:Body></s:Envelope>");
    // Every request waited with OnIdle; the fetch reports no data streams.
    EXPECT_GE(EventsNamed("OnIdle").size(), sent.size());
    EXPECT_TRUE(EventsNamed("OnReceivingDataStream").empty());
    // The answers hold the messages: the transcript has their sizes only.
    EXPECT_EQ(Conversation().find("Message 45"), std::string::npos);
    EndServer();
  }
}

TEST_F(EwsWireBatch, ACancelFromOnIdleInTheSecondBatchReturnsNothing) {
  HttpExchange held = Soap(BatchAnswer(21, 20, false));
  held.reply.hang = true;
  // The count the server gave after the fetch: the client goes on working.
  ConnectAndScript(45, {Soap(BatchAnswer(1, 20, false)), held, Soap(GetFolderAnswer("45"))});
  // Cancel once the second batch's request has reached the server.
  sink_.onEvent = [this](const std::string& name) {
    if (name == "OnIdle" && server_->Requests().size() >= 4) sink_.cancelWith["OnIdle"] = VARIANT_TRUE;
  };
  Var mails;
  EXPECT_EQ(Fetch(false, true, &mails), kCancelled) << Description();
  EXPECT_EQ(V_VT(&mails.v), VT_EMPTY);
  sink_.onEvent = nullptr;
  sink_.cancelWith.clear();
  LONG count = 0;
  ASSERT_EQ(session_.client->GetMailCount(&count), S_OK) << Description();
  EXPECT_EQ(count, 45);
  std::vector<RecordedRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_NE(sent[3].body.find("<GetFolder "), std::string::npos);
}

}  // namespace
}  // namespace qp::test
