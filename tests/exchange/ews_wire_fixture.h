// Message operations of Exchange Web Services over the real request object
// against the scripted loopback server: a client connected over a script
// that starts with the folder walk's answer, and the helpers that read the
// FindItem and GetItem requests as the server received them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/client/support/event_sink.h"
#include "tests/client/support/mail_listing.h"
#include "tests/exchange/support/ews_item_answers.h"
#include "tests/exchange/support/transport_ews_fixture.h"

namespace qp::test {

using Infos = std::vector<frame::ComPtr<IMailInfo>>;

class EwsWireTest : public EwsTransportTest {
 protected:
  void TearDown() override {
    sink_.Unadvise();
    EndServer();
    EwsTransportTest::TearDown();
  }
  // Every exchange came as scripted; the server goes.
  void EndServer() {
    if (server_) {
      EXPECT_EQ(server_->Finish(), "");
    }
    server_.reset();
  }

  // Starts the server over the folder walk's answer and then exchanges,
  // connects to it with the event sink advised, and forgets the walk's
  // request and events.
  void ConnectOver(std::vector<HttpExchange> exchanges) {
    exchanges.insert(exchanges.begin(), Soap(FindFolderAnswer({{"Inbox", "AAInbox", "CKI", "0"}})));
    server_ = std::make_unique<ScriptedHttpServer>(std::move(exchanges));
    StartPlain(*server_);
    sink_.Unadvise();
    ASSERT_TRUE(sink_.Advise(session_.client.get()));
    ASSERT_EQ(ConnectTo(server_->port()), S_OK) << Description();
    sink_.events.clear();
  }
  // The requests after the folder walk.
  std::vector<RecordedRequest> Sent() const {
    std::vector<RecordedRequest> all = server_->Requests();
    return std::vector<RecordedRequest>(all.begin() + (all.empty() ? 0 : 1), all.end());
  }

  // The number of the attribute name="N" in a request body (-1 if absent).
  static long Attribute(const std::string& body, const std::string& name) {
    size_t at = body.find(name + "=\"");
    return at == std::string::npos ? -1 : std::stol(body.substr(at + name.size() + 2));
  }
  // "offset/max " of every FindItem request.
  static std::string Pages(const std::vector<RecordedRequest>& requests) {
    std::string out;
    for (const RecordedRequest& r : requests)
      out += std::to_string(Attribute(r.body, "Offset")) + "/" + std::to_string(Attribute(r.body, "MaxEntriesReturned")) + " ";
    return out;
  }
  static size_t ItemIdsIn(const std::string& body) {
    size_t n = 0;
    for (size_t at = body.find("<t:ItemId "); at != std::string::npos; at = body.find("<t:ItemId ", at + 1)) ++n;
    return n;
  }

  // A byte-array VARIANT's bytes.
  static std::string BytesOf(const VARIANT& v) { return ByteArrayText(v); }

  // The events of one name, in order.
  std::vector<RecordedEvent> EventsNamed(const std::string& name) const {
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& e : sink_.events)
      if (e.name == name) out.push_back(e);
    return out;
  }

  std::unique_ptr<ScriptedHttpServer> server_;
  EventSink sink_;
};

}  // namespace qp::test
