// A throwaway Dovecot (IMAP4 and POP3) for the client tests. It writes its
// own configuration into a temporary directory (no package configuration is
// read), listens on free high loopback ports, keeps its state and logs
// there, and is stopped by its own process id only. Passwords are kept as
// {PLAIN} so APOP and CRAM-MD5 work; XOAUTH2 checks the bearer token as a
// password, unless the options name an OAuth 2.0 issuer: then Dovecot's
// oauth2 password database checks each token itself, as a JWT signed with
// that issuer's key, from that issuer, naming the user. Because Dovecot
// refuses mail access for uid 0, the mailboxes belong to an unprivileged
// account of the test process, "qptest-<pid>", when the tests run as root
// (made on first use, removed as the process ends:
// tests/support/test_account.h), else to the current user.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace qp::test {

class DovecotPeer {
 public:
  struct Account {
    std::string user;
    std::string password;
    std::string token;  // the XOAUTH2 bearer token
  };
  struct Options {
    std::vector<Account> accounts = {{"alice", "secret", "alice-token"}};
    // Implicit-TLS ports and STARTTLS/STLS, with certificates made by
    // openssl for "localhost" and 127.0.0.1, signed by a CA of the test.
    bool tls = false;
    // Maildir++ (folders as ".a.b", delimiter ".") instead of LAYOUT=fs
    // with delimiter "/".
    bool maildirPlusPlus = false;
    // The issuer whose tokens XOAUTH2 takes (empty url: tokens are
    // passwords, as above). Dovecot validates them locally with the key.
    struct OAuth2Issuer {
      std::string url;           // the tokens' "iss"
      std::string keyId;         // the "kid" of their header (RS256)
      std::string publicKeyPem;  // the issuer's public key
      std::string userClaim = "sub";  // the claim that names the user
    };
    OAuth2Issuer oauth2;
  };

  DovecotPeer();
  explicit DovecotPeer(Options options);
  ~DovecotPeer();
  DovecotPeer(const DovecotPeer&) = delete;
  DovecotPeer& operator=(const DovecotPeer&) = delete;

  // Writes the configuration, starts the server and waits until its ports
  // accept. False with the reason (and the end of Dovecot's log) in *error.
  // The server ends with the thread that started it, so a test that dies
  // leaves nothing running: start it from the test's own thread.
  bool Start(std::string* error = nullptr);
  // Ends the server (SIGTERM to its process, SIGKILL after 5 s).
  void Stop();
  bool Running() const { return pid_ > 0; }

  int ImapPort() const { return imapPort_; }
  int Pop3Port() const { return pop3Port_; }
  int ImapsPort() const { return imapsPort_; }  // 0 without TLS
  int Pop3sPort() const { return pop3sPort_; }  // 0 without TLS
  const std::string& Directory() const { return dir_->path(); }
  // PEM file of the CA that signed the server certificate (with TLS).
  std::string CaCertificate() const { return dir_->file("ca.crt"); }
  std::string Log() const;

  // doveadm with this server's configuration; its exit status, standard
  // output in *out. Works only while the server runs.
  int Doveadm(const std::vector<std::string>& args, std::string* out = nullptr,
              const std::string& input = "") const;
  // Stores a message (RFC 822 text) in a mailbox of the user.
  bool SaveMessage(const std::string& user, const std::string& message,
                   const std::string& mailbox = "INBOX") const;
  // Rebuilds a mailbox as a restored or re-created one is: its messages
  // gone, its UIDs starting again at 1 under the given UIDVALIDITY.
  bool RebuildMailbox(const std::string& user, unsigned uidValidity, const std::string& mailbox = "INBOX") const;

 private:
  bool PrepareAccount(std::string* error);
  bool MakeCertificates(std::string* error);
  void WriteConfiguration() const;
  // The passdb block that checks XOAUTH2 tokens (and the files it reads).
  std::string TokenPassdb() const;
  bool Launch(std::string* error);
  bool WaitUntilListening(std::string* error);

  Options options_;
  std::unique_ptr<TempDir> dir_;
  std::string mailUser_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t pid_ = -1;
  int imapPort_ = 0;
  int pop3Port_ = 0;
  int imapsPort_ = 0;
  int pop3sPort_ = 0;
};

}  // namespace qp::test
