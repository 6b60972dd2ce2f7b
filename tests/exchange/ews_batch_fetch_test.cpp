// FetchMails over Exchange Web Services: the listing, then one GetItem of
// up to 20 items per request, every t:Message of the answers a Mail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "base/base64.h"
#include "tests/exchange/support/ews_client_fixture.h"
#include "tests/exchange/support/ews_item_answers.h"

namespace qp::test {
namespace {

// The subject carries the item's number, so a test can tell from the subjects which items came
// back and in what order.
std::string MessageOf(int n) { return "Subject: Message " + std::to_string(n) + "\r\n\r\nBody\r\n"; }

// The answer of a batch of the items first .. first + count - 1.
std::string BatchAnswer(int first, int count, int missing = 0) {
  // An item whose number equals missing gets an empty entry, but still takes its place in the
  // answer. The default 0 matches none, as the tests number items from 1.
  std::vector<std::string> items;
  for (int n = first; n < first + count; ++n)
    items.push_back(n == missing ? "" : MimeItem(Base64(MessageOf(n)), "AAMk" + std::to_string(n)));
  return GetItemAnswer(items);
}

class EwsBatchFetch : public EwsClientTest {
 protected:
  // Queues the answer for Connect, then the listing that FetchMails asks for first. These are
  // requests 0 and 1, so the batches a test queues afterwards start at index 2.
  void ConnectAndList(int count) {
    Answer(FindFolderAnswer({}));
    ASSERT_EQ(Connect(), S_OK) << Description();
    Answer(FindItemAnswer(ItemsFrom(1, count), true));
  }
  // Calls by name, as a script does, and collects the subjects in array order. When no array comes
  // back, subjects is left untouched and only the status is returned.
  HRESULT Fetch(bool headerOnly, std::vector<std::string>* subjects) {
    Var mails;
    HRESULT hr = session_.host->Call("FetchMails", {Bool(headerOnly ? VARIANT_TRUE : VARIANT_FALSE)}, &mails.v);
    if (V_VT(&mails.v) != (VT_ARRAY | VT_VARIANT)) return hr;
    VARIANT* items = nullptr;
    SafeArrayAccessData(mails.v.parray, reinterpret_cast<void**>(&items));
    for (ULONG i = 0; i < mails.v.parray->rgsabound[0].cElements; ++i)
      subjects->push_back(ScriptHost(items[i].pdispVal).Get("Subject"));
    // Ends the lock taken by SafeArrayAccessData; an array still locked could not be destroyed
    // when mails goes out of scope.
    SafeArrayUnaccessData(mails.v.parray);
    return hr;
  }
  static size_t IdsIn(const FakeRequest& r) {
    size_t n = 0;
    // The space in the searched text keeps "<t:ItemIds" or similar longer names from counting.
    for (size_t at = r.body.find("<t:ItemId "); at != std::string::npos; at = r.body.find("<t:ItemId ", at + 1)) ++n;
    return n;
  }
};

TEST_F(EwsBatchFetch, FortyFiveMessagesTakeThreeRequestsInListOrder) {
  ConnectAndList(45);
  Answer(BatchAnswer(1, 20));
  Answer(BatchAnswer(21, 20, 33));  // one item gone from the server
  Answer(BatchAnswer(41, 5));
  std::vector<std::string> subjects;
  ASSERT_EQ(Fetch(false, &subjects), S_OK) << Description();
  // Connect, the listing and three batches: 45 items make 20 + 20 + 5.
  ASSERT_EQ(Script().requests.size(), 5u);
  EXPECT_EQ(IdsIn(Script().requests[2]), 20u);
  EXPECT_EQ(IdsIn(Script().requests[3]), 20u);
  EXPECT_EQ(IdsIn(Script().requests[4]), 5u);
  const std::string& last = Script().requests[4].body;
  // The whole body is compared, so the batch must carry the Id and ChangeKey of items 41 to 45 in
  // list order.
  EXPECT_EQ(last, EnvelopeStart() + Header() + "<s:Body><GetItem xmlns=\"" + kMessagesNs + "\" xmlns:t=\"" + kTypesNs +
                      "\"><ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:IncludeMimeContent>true"
                      "</t:IncludeMimeContent></ItemShape><ItemIds><t:ItemId Id=\"AAMk41\" ChangeKey=\"CK41\" />\r\n"
                      "<t:ItemId Id=\"AAMk42\" ChangeKey=\"CK42\" />\r\n<t:ItemId Id=\"AAMk43\" ChangeKey=\"CK43\" />\r\n"
                      "<t:ItemId Id=\"AAMk44\" ChangeKey=\"CK44\" />\r\n<t:ItemId Id=\"AAMk45\" ChangeKey=\"CK45\" />\r\n"
                      "</ItemIds></GetItem></s:Body></s:Envelope>");
  EXPECT_EQ(WellFormed(last), "");
  // Item 33 is missing, which leaves 45 - 1 and is no error for the call.
  ASSERT_EQ(subjects.size(), 44u);
  EXPECT_EQ(subjects[0], "Message 1");
  // Index 32 would be message 33; with that one gone, message 34 moves up and no empty place is
  // left.
  EXPECT_EQ(subjects[32], "Message 34");
  EXPECT_EQ(subjects[43], "Message 45");
  // The answers hold the messages: the transcript has their sizes only.
  EXPECT_EQ(Conversation().find(Base64(MessageOf(45))), std::string::npos);
}

TEST_F(EwsBatchFetch, HeaderBlocksAndItemsThatAreNoMessages) {
  ConnectAndList(3);
  Answer(GetItemAnswer({"<t:Message><t:Subject>First</t:Subject></t:Message>",
                        "<t:MeetingRequest><t:Subject>Meet</t:Subject></t:MeetingRequest>", "<t:Message/>"}));
  std::vector<std::string> subjects;
  ASSERT_EQ(Fetch(true, &subjects), S_OK) << Description();
  EXPECT_NE(Script().requests.back().body.find("<t:IncludeMimeContent>false</t:IncludeMimeContent>"),
            std::string::npos);
  // The meeting request is passed over, while an empty t:Message still counts as a mail, with an
  // empty subject.
  EXPECT_EQ(subjects, (std::vector<std::string>{"First", ""}));
  EXPECT_EQ(Conversation().find("<t:Subject>First"), std::string::npos);
}

TEST_F(EwsBatchFetch, AnEmptyListSendsNoFetch) {
  ConnectAndList(0);
  std::vector<std::string> subjects;
  ASSERT_EQ(Fetch(false, &subjects), S_OK) << Description();
  // Only Connect and the listing; a GetItem without ids is not sent.
  EXPECT_EQ(Script().requests.size(), 2u);
  EXPECT_TRUE(subjects.empty());
}

TEST_F(EwsBatchFetch, AFailedBatchReturnsNothing) {
  struct Case {
    // The answer to the second batch. The first succeeds in each case, so mails are already at
    // hand when the failure comes.
    FakeAnswer second;
    std::string description;
  };
  std::vector<Case> cases = {
      {Reply(503, "Service Unavailable", ""), "503 Service Unavailable\r\n"},
      {Reply(200, "OK", HtmlLoginPage()), "Invalid XML Parser error"},
      {Reply(200, "OK", GetItemAnswer({"<t:Message><t:ItemId Id=\"x\" ChangeKey=\"y\"/></t:Message>"})),
       "Invalid XML Parser error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    session_.NewClient();
    // Clears the recorded requests along with the answers, so the count below starts from zero for
    // each case.
    Script().Reset();
    ConnectAndList(45);
    Answer(BatchAnswer(1, 20));
    Answer(c.second);
    Var mails;
    EXPECT_EQ(session_.host->Call("FetchMails", {Bool(VARIANT_FALSE)}, &mails.v), DISP_E_EXCEPTION);
    // The 20 mails of the good batch are not handed out: the caller gets everything or nothing.
    EXPECT_EQ(V_VT(&mails.v), VT_EMPTY);
    EXPECT_EQ(Description(), c.description);
    // Connect, listing, batch 1 and the failed batch 2; the third batch is no longer asked for.
    EXPECT_EQ(Script().requests.size(), 4u);
  }
}

TEST_F(EwsBatchFetch, TheEarlyBoundCallGivesTheArray) {
  ConnectAndList(2);
  Answer(BatchAnswer(1, 2));
  Var mails;
  // Goes through the interface's own method and not by name, and must give the same kind of array.
  ASSERT_EQ(session_.client->FetchMails(VARIANT_FALSE, &mails.v), S_OK) << Description();
  ASSERT_EQ(V_VT(&mails.v), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(mails.v.parray->rgsabound[0].cElements, 2u);
}

}  // namespace
}  // namespace qp::test
