// The new-mail wait over Exchange Web Services on the wire: a stop while
// the worker's GetEvents is held unanswered by the server aborts that
// request, and the subscription is removed only once the worker has let
// go of it, on a connection of its own. (An unsubscribe sent before the
// worker is joined would share the kept request object with the worker's
// poll: the ThreadSanitizer build of this suite reports that race.)
#include <gtest/gtest.h>

#include "tests/exchange/support/transport_ews_fixture.h"

namespace qp::test {
namespace {

const AnswerStyle kStyle;

std::string Subscribed() {
  return Envelope(kStyle, ResponseOf(kStyle, "Subscribe", "NoError",
                                     "<m:SubscriptionId>SUB1</m:SubscriptionId><m:Watermark>W0</m:Watermark>"));
}

HttpExchange Expecting(HttpExchange exchange, const std::string& element) {
  exchange.expect.body = [element](const std::string& body) { return body.find("<" + element + " ") != std::string::npos; };
  return exchange;
}

using EwsWaitWire = EwsTransportTest;

TEST_F(EwsWaitWire, CancelDuringAHeldPollAbortsItThenUnsubscribes) {
  HttpExchange held = Expecting(Soap(""), "GetEvents");
  held.reply.holdWatched = true;
  ScriptedHttpServer server({
      Soap(FindFolderAnswer({})),
      Expecting(Soap(Subscribed()), "Subscribe"),
      held,
      Expecting(Soap(Envelope(kStyle, ResponseOf(kStyle, "Unsubscribe", "NoError", ""))), "Unsubscribe"),
      Soap(GetFolderAnswer("3")),
  });
  StartPlain(server);
  ASSERT_EQ(ConnectTo(server.port()), S_OK) << Description();
  session_.host->Put("Timeout", Long(75));
  Var got;
  ASSERT_EQ(session_.host->Call("WaitNewEmail", {Long(1)}, &got.v), S_OK) << Description();
  EXPECT_EQ(got.v.boolVal, VARIANT_FALSE);
  // The worker's poll is at the server, which keeps it unanswered.
  ASSERT_TRUE(server.WaitForRequests(3));
  ASSERT_EQ(session_.host->Call("CancelWaitEmail"), S_OK) << Description();
  std::vector<RecordedRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].connection, seen[1].connection) << "the poll used the kept object";
  // The worker's request was aborted (its connection closed) before the
  // Unsubscribe came, which goes on a new connection.
  EXPECT_EQ(server.ClosedAfterRequests(seen[2].connection), 3);
  EXPECT_NE(seen[3].connection, seen[2].connection);
  EXPECT_NE(seen[3].body.find("<SubscriptionId>SUB1</SubscriptionId>"), std::string::npos);
  EXPECT_EQ(session_.host->Get("Timeout"), "75");
  EXPECT_EQ(session_.host->Get("Connected"), "TRUE");
  // The client goes on working after the wait.
  LONG count = 0;
  ASSERT_EQ(session_.client->GetMailCount(&count), S_OK) << Description();
  EXPECT_EQ(count, 3);
  EXPECT_EQ(server.Finish(), "");
}

}  // namespace
}  // namespace qp::test
