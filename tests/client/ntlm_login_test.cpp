// The NTLM login dialogue over a fake channel fed with server chunks: the
// POP3 mechanism list in the chunk of "+OK", success only on "+OK" or the
// tagged OK, refusals, and hostile or oversized challenges.
#include "client/ntlm_login.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/base64.h"
#include "platform/ntlm/sec_status.h"

namespace qp::client {
namespace {

class Chunks final : public ChunkSource {
 public:
  explicit Chunks(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  bool ReceiveChunk(std::string* out) override {
    // Running out of chunks fails the read, so a dialogue that waits for one reply too many ends
    // instead of hanging.
    if (next_ == chunks_.size()) return false;
    out->append(chunks_[next_++]);
    return true;
  }

 private:
  std::vector<std::string> chunks_;
  size_t next_ = 0;
};

// Stands in for the connection: it records the lines sent, the reply that was refused and the
// native error, and takes its replies from the chunks in order.
class FakeChannel final : public LoginChannel {
 public:
  FakeChannel(bool pop3, std::vector<std::string> chunks) : pop3_(pop3), source_(std::move(chunks)) {}
  bool SendCommand(const std::string& line) override {
    sent.push_back(line);
    return true;
  }
  // The first argument asks for a single line, as in POP3 or for an IMAP4 continuation, which has
  // no tag. With a tag the reader goes on past untagged lines to the tagged one.
  bool ReadReply(const char* tag, Reply* reply) override { return reader_.ReadReply(pop3_ || !tag, tag, reply); }
  bool RefuseReply(const Reply& reply) override {
    refusal = reply.text;
    return false;
  }
  void SetNativeError(DWORD code, const char* label) override {
    native = code;
    nativeLabel = label ? label : "";
  }
  ReplyReader& Reader() override { return reader_; }
  std::vector<std::string> sent;
  std::string refusal, nativeLabel;
  DWORD native = 0;

 private:
  bool pop3_;
  Chunks source_;
  // Holds a reference to source_, which is therefore declared before it and destroyed after it.
  ReplyReader reader_{source_};
};

std::string Base64(const std::string& bytes) {
  char* text = nullptr;
  int length = Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), int(bytes.size()), &text, false, 0, nullptr);
  std::string out(text, size_t(length));
  // Base64Encode hands over a buffer from malloc, so it is copied by length and then released with
  // free.
  std::free(text);
  return out;
}

// Low byte first: 4000 is 0x0FA0 and becomes A0 0F.
std::string Le16(size_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string Le32(size_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A challenge with target information of one pair of pairSize bytes.
std::string Challenge(size_t pairSize) {
  std::string info = Le16(2) + Le16(pairSize) + std::string(pairSize, 'D') + Le32(0);
  // The fields in front of the target information add up to 48 bytes, which is the offset written
  // for it and for the empty target name; changing a field means changing both. The signature is
  // built with an explicit length to keep its closing zero byte. For a pair of 12 bytes the
  // information takes 4 + 12 + 4 = 20 bytes.
  std::string message = std::string("NTLMSSP\0", 8) + Le32(2) + Le16(0) + Le16(0) + Le32(48) +
                        Le32(0x00800201) + "\1\2\3\4\5\6\7\x08" + std::string(8, '\0') + Le16(info.size()) +
                        Le16(info.size()) + Le32(48) + info;
  return Base64(message);
}

TEST(NtlmLogin, Pop3ListInTheOkChunkThenTwoTokens) {
  FakeChannel channel(true, {"+OK\r\nNTLM\r\nPLAIN\r\n.\r\n", "+ \r\n", "+ " + Challenge(12) + "\r\n",
                             "+OK Logged in.\r\n"});
  ASSERT_TRUE(NtlmLogin(channel, true, "A0001", "DOM\\bob", "pw")) << channel.refusal << channel.native;
  // The request for the mechanism list, the choice of NTLM and the two tokens. The list arrives in
  // the chunk of the first "+OK", and the login must consume it before it reads the answer to AUTH
  // NTLM.
  ASSERT_EQ(channel.sent.size(), 4u);
  EXPECT_EQ(channel.sent[0], "AUTH\r\n");
  EXPECT_EQ(channel.sent[1], "AUTH NTLM\r\n");
  EXPECT_EQ(channel.sent[2].compare(0, 6, "TlRMTV"), 0);
  EXPECT_EQ(channel.sent[3].compare(0, 6, "TlRMTV"), 0);
  for (const auto& line : channel.sent) EXPECT_EQ(line.find("pw"), std::string::npos);
}

TEST(NtlmLogin, ImapTaggedOk) {
  FakeChannel channel(false, {"+ \r\n", "+ " + Challenge(12) + "\r\n", "* CAPABILITY IMAP4rev1\r\nA0007 OK done\r\n"});
  EXPECT_TRUE(NtlmLogin(channel, false, "A0007", "bob@dom", "pw"));
  // One line fewer than in POP3, as no list is requested. The last chunk holds an untagged line
  // first, so success has to come from the tagged line behind it.
  ASSERT_EQ(channel.sent.size(), 3u);
  EXPECT_EQ(channel.sent[0], "A0007 AUTHENTICATE NTLM\r\n");
}

// Each row expects one kind of failure. When the server's line ends the login, its text is kept
// and the native error stays 0; when the client rejects a challenge itself, the refusal stays
// empty and the native error tells why. The pair of 4000 bytes makes a challenge of 4056, well
// formed but too big to be echoed in the answer.
TEST(NtlmLogin, RefusalsAndBadChallenges) {
  struct Case {
    const char* what;
    bool pop3;
    std::vector<std::string> chunks;
    const char* refusal;
    DWORD native;
  } cases[] = {
      {"POP3 AUTH refused", true, {"-ERR no\r\n"}, "-ERR no\r\n", 0},
      {"POP3 AUTH NTLM refused", true, {"+OK\r\n.\r\n", "-ERR unknown\r\n"}, "-ERR unknown\r\n", 0},
      {"POP3 ends on a continuation, not +OK", true,
       {"+OK\r\n.\r\n+ \r\n", "+ " + Challenge(12) + "\r\n", "+ again\r\n"}, "+ again\r\n", 0},
      {"IMAP4 refused at once", false, {"A0001 NO nope\r\n"}, "A0001 NO nope\r\n", 0},
      {"IMAP4 tagged NO at the end", false, {"+ \r\n", "+ " + Challenge(12) + "\r\n", "A0001 NO bad\r\n"},
       "A0001 NO bad\r\n", 0},
      {"challenge line without a blank", false, {"+ \r\n", "+\r\n"}, "+\r\n", 0},
      {"hostile challenge", false, {"+ \r\n", "+ TlRMTVNTUAACAAAA/////w==\r\n"}, "", DWORD(ntlm::SEC_E_INVALID_TOKEN)},
      {"echoed target info past the token size", false, {"+ \r\n", "+ " + Challenge(4000) + "\r\n"}, "",
       DWORD(ntlm::SEC_E_BUFFER_TOO_SMALL)},
  };
  for (const auto& c : cases) {
    FakeChannel channel(c.pop3, c.chunks);
    EXPECT_FALSE(NtlmLogin(channel, c.pop3, "A0001", "bob", "pw")) << c.what;
    EXPECT_EQ(channel.refusal, c.refusal) << c.what;
    EXPECT_EQ(channel.native, c.native) << c.what;
    // The label is set together with a native error only, so rows that end on a server's line skip
    // it.
    if (c.native) {
      EXPECT_EQ(channel.nativeLabel, "NTLM") << c.what;
    }
  }
}

}  // namespace
}  // namespace qp::client
