// The transport and the reply reader in a real dialogue with Dovecot.
#include <gtest/gtest.h>

#include <string>

#include "client/transport.h"
#include "tests/client/support/recording_transport_host.h"
#include "tests/support/peers_dovecot.h"

namespace qp::client {
namespace {

class RecordingHost final : public test::RecordingTransportHost {
 public:
  RecordingHost() : RecordingTransportHost(10) {}
};

bool Command(Transport& transport, ReplyReader& reader, const std::string& line, const char* tag, Reply* reply) {
  return transport.SocketSend(line.data(), line.size(), true) && reader.ReadReply(false, tag, reply);
}

TEST(TransportWithDovecot, ImapDialogueKeepsTaggedLinesOutOfTheData) {
  test::DovecotPeer dovecot;
  std::string error;
  ASSERT_TRUE(dovecot.Start(&error)) << error;
  RecordingHost host;
  Transport transport(host);
  ReplyReader reader(transport);
  transport.SetReader(&reader);
  ASSERT_TRUE(transport.SocketConnect("127.0.0.1", dovecot.ImapPort()));
  Reply reply;
  ASSERT_TRUE(reader.ReadReply(false, "*", &reply));
  EXPECT_EQ(reply.status, "OK");

  ASSERT_TRUE(Command(transport, reader, "A0001 LOGIN \"alice\" \"secret\"\r\n", "A0001", &reply));
  EXPECT_EQ(reply.status, "OK") << reply.text;
  ASSERT_TRUE(Command(transport, reader, "A0002 LIST \"\" \"*\"\r\n", "A0002", &reply));
  EXPECT_EQ(reply.status, "OK");
  // Dovecot's completion carries timing text; only the LIST lines are data.
  EXPECT_NE(reply.CompletionLine().find("secs)"), std::string::npos) << reply.text;
  EXPECT_EQ(reply.Data().find("A0002"), std::string::npos) << reply.text;
  EXPECT_NE(reply.Data().find("* LIST"), std::string::npos) << reply.text;

  ASSERT_TRUE(Command(transport, reader, "A0003 LOGIN \"alice\" \"wrong\"\r\n", "A0003", &reply));
  EXPECT_NE(reply.status, "OK");
  EXPECT_NE(host.transcript.find("Connected\r\n* OK"), std::string::npos);
}

TEST(TransportWithDovecot, Pop3LinesAndListing) {
  test::DovecotPeer dovecot;
  std::string error;
  ASSERT_TRUE(dovecot.Start(&error)) << error;
  ASSERT_TRUE(dovecot.SaveMessage("alice", "Subject: one\r\n\r\nbody\r\n"));
  RecordingHost host;
  Transport transport(host);
  ReplyReader reader(transport);
  transport.SetReader(&reader);
  ASSERT_TRUE(transport.SocketConnect("127.0.0.1", dovecot.Pop3Port()));
  Reply reply;
  ASSERT_TRUE(reader.ReadReply(true, "*", &reply));
  EXPECT_EQ(reply.status, "+OK");
  for (const char* line : {"USER alice\r\n", "PASS secret\r\n"}) {
    ASSERT_TRUE(Command(transport, reader, line, nullptr, &reply));
    EXPECT_EQ(reply.status, "+OK") << line << reply.text;
  }
  ASSERT_TRUE(transport.SocketSend("LIST\r\n", 6, true));
  std::string listing;
  ASSERT_TRUE(reader.ReadUntil("\r\n.\r\n", &listing));
  EXPECT_EQ(listing.rfind("+OK", 0), 0u) << listing;
  EXPECT_NE(listing.find("\r\n1 "), std::string::npos) << listing;
}

}  // namespace
}  // namespace qp::client
