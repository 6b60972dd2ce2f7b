// The Dovecot fixture itself: it starts, greets on both protocols, takes a
// seeded message, answers a login and stops by its own process id.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "tests/support/peers_dovecot.h"

namespace qp::test {
namespace {

// A blocking loopback connection with a read time-out, for raw dialogue.
class RawConnection {
 public:
  // Connecting happens in the constructor and a refusal is only recorded, so a test can assert
  // either outcome. The time-out is set before the first read because the socket blocks; a silent
  // server would otherwise hang the test.
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  // The text through the marker (all that came when 10 s pass first).
  std::string ReadUntil(const std::string& marker) {
    // Bytes received beyond the marker stay in buffer_ for the next call, so one recv may feed
    // several reads. The buffer is searched before recv is called, which keeps a line that has
    // already arrived from costing a wait.
    size_t at;
    while ((at = buffer_.find(marker)) == std::string::npos) {
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // Zero means the peer closed and a negative value an error or the time-out. Each ends the
      // loop with at still npos, and then the whole buffer is returned and emptied.
      if (n <= 0) break;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    size_t end = at == std::string::npos ? buffer_.size() : at + marker.size();
    std::string text = buffer_.substr(0, end);
    buffer_.erase(0, end);
    return text;
  }
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would end
  // the whole test process.
  void Send(const std::string& line) { ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL); }

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

TEST(DovecotPeer, GreetsSeedsLogsInAndStops) {
  DovecotPeer dovecot;
  std::string error;
  ASSERT_TRUE(dovecot.Start(&error)) << error;
  EXPECT_GT(dovecot.ImapPort(), 1024);
  EXPECT_GT(dovecot.Pop3Port(), 1024);

  // The message is stored before any IMAP session opens, so the later SELECT can expect exactly
  // one.
  ASSERT_TRUE(dovecot.SaveMessage("alice", "Subject: seeded\r\n\r\nHello\r\n"));
  std::string listing;
  ASSERT_EQ(dovecot.Doveadm({"fetch", "-u", "alice", "hdr.subject", "mailbox", "INBOX"}, &listing), 0);
  EXPECT_NE(listing.find("seeded"), std::string::npos) << listing;

  RawConnection imap(dovecot.ImapPort());
  ASSERT_TRUE(imap.connected());
  EXPECT_EQ(imap.ReadUntil("\r\n").rfind("* OK", 0), 0u);
  imap.Send("A0001 LOGIN \"alice\" \"secret\"\r\n");
  // Untagged lines may come before the tagged reply. The first read stops just after the tag and
  // the second takes the rest of that line, so login holds the complete status.
  std::string login = imap.ReadUntil("A0001 ");
  login += imap.ReadUntil("\r\n");
  EXPECT_NE(login.find("A0001 OK"), std::string::npos) << login;
  imap.Send("A0002 SELECT INBOX\r\n");
  // The counts of a SELECT are sent ahead of its tagged line, so reading up to the tag is enough.
  std::string select = imap.ReadUntil("A0002 ");
  EXPECT_NE(select.find("* 1 EXISTS"), std::string::npos) << select;

  RawConnection pop3(dovecot.Pop3Port());
  ASSERT_TRUE(pop3.connected());
  std::string greeting = pop3.ReadUntil("\r\n");
  EXPECT_EQ(greeting.rfind("+OK", 0), 0u) << greeting;
  EXPECT_NE(greeting.find('<'), std::string::npos) << "no APOP timestamp: " << greeting;

  dovecot.Stop();
  EXPECT_FALSE(dovecot.Running());
  // A refused connection shows that the listener itself is gone, independently of what Running()
  // reports.
  RawConnection after(dovecot.ImapPort());
  EXPECT_FALSE(after.connected());
}

TEST(DovecotPeer, TlsPortsAndCertificates) {
  DovecotPeer::Options options;
  options.tls = true;
  DovecotPeer dovecot(options);
  std::string error;
  ASSERT_TRUE(dovecot.Start(&error)) << error;
  EXPECT_GT(dovecot.ImapsPort(), 1024);
  EXPECT_GT(dovecot.Pop3sPort(), 1024);
  EXPECT_NE(ReadFile(dovecot.CaCertificate()).find("BEGIN CERTIFICATE"), std::string::npos);
  RawConnection imap(dovecot.ImapPort());
  ASSERT_TRUE(imap.connected());
  // The plain IMAP port must offer the upgrade in its greeting, before any command is sent.
  EXPECT_NE(imap.ReadUntil("\r\n").find("STARTTLS"), std::string::npos);
}

}  // namespace
}  // namespace qp::test
