/*
 * Runs a private Dovecot for mail tests, with its accounts, certificates, configuration and mail
 * folders all below one temporary directory. Start picks the system account, makes the
 * certificates if TLS is on, creates the home folders, and then tries to launch on fresh ports,
 * rewriting the configuration for each try. Once it runs, the mailbox helpers work through doveadm
 * with that same configuration file, so they need a Start before them. pid_ says whether a server
 * is there, and the launch, the wait and the stop all go by it.
 */
#include "tests/support/peers_dovecot.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/child_server.h"
#include "tests/support/test_account.h"

namespace qp::test {
namespace {

constexpr const char* kMailAccount = "qptest";
constexpr int kStartAttempts = 3;
constexpr int kReadyMillis = 15000;

std::string FindProgram(const char* name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  // When no directory has the program, the bare name is returned, and starting it then fails.
  return name;
}

// Keeps the end of a long log, where the reason of a failure is most likely to stand.
std::string Tail(const std::string& text, size_t max = 2000) {
  return text.size() > max ? text.substr(text.size() - max) : text;
}

}  // namespace

DovecotPeer::DovecotPeer() : DovecotPeer(Options()) {}

DovecotPeer::DovecotPeer(Options options)
    : options_(std::move(options)), dir_(std::make_unique<TempDir>("qp-dovecot")) {}

// The server is stopped in the body, before the members and with them its directory go.
DovecotPeer::~DovecotPeer() { Stop(); }

std::string DovecotPeer::Log() const { return ReadFile(dir_->file("dovecot.log")); }

bool DovecotPeer::PrepareAccount(std::string* error) {
  // Without root Dovecot cannot switch users, so everything runs as the current user. As root it
  // needs a separate account for the mail processes.
  if (::geteuid() != 0) {
    const passwd* me = ::getpwuid(::geteuid());
    if (!me) {
      *error = "no password entry for the current user";
      return false;
    }
    mailUser_ = me->pw_name;
    uid_ = me->pw_uid;
    gid_ = me->pw_gid;
    return true;
  }
  mailUser_ = ProcessAccount(kMailAccount, "", error);
  const passwd* account = mailUser_.empty() ? nullptr : ::getpwnam(mailUser_.c_str());
  if (!account) {
    // A reason already given by ProcessAccount is kept; this text only fills in when there is
    // none.
    if (error->empty()) *error = "cannot find the account " + mailUser_;
    return false;
  }
  uid_ = account->pw_uid;
  gid_ = account->pw_gid;
  return true;
}

bool DovecotPeer::MakeCertificates(std::string* error) {
  const std::string& d = Directory();
  std::string openssl = FindProgram("openssl");
  // The client checks the name it connected to, so the certificate covers both localhost and
  // 127.0.0.1.
  WriteFile(d + "/ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
  // The order matters: the first step makes the CA, the second the server's key and request, and
  // the third signs that request with the CA's key. ca.crt is the certificate a client has to
  // trust.
  std::vector<std::vector<std::string>> steps = {
      {openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key", "-out", d + "/ca.crt",
       "-days", "3", "-subj", "/CN=Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
       "keyUsage=critical,keyCertSign"},
      {openssl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/srv.key", "-out", d + "/srv.csr", "-subj",
       "/CN=localhost"},
      {openssl, "x509", "-req", "-in", d + "/srv.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
       "-CAcreateserial", "-out", d + "/srv.crt", "-days", "2", "-extfile", d + "/ext"},
  };
  for (const auto& step : steps) {
    std::string out;
    if (RunProgram(step, "", &out) != 0) {
      *error = "openssl failed: " + step[1];
      return false;
    }
  }
  return true;
}

void DovecotPeer::WriteConfiguration() const {
  const std::string& d = Directory();
  std::string ids = std::to_string(uid_) + ":" + std::to_string(gid_);
  std::string users, tokens;
  for (const Account& a : options_.accounts) {
    std::string home = d + "/home/" + a.user;
    // A line is user, password, uid, gid, an empty comment, home, and empty fields. With ids
    // 1000:1000, alice gets alice:{PLAIN}password:1000:1000::home:: in users, and the same line
    // with her token in tokens.
    users += a.user + ":{PLAIN}" + a.password + ":" + ids + "::" + home + "::\n";
    tokens += a.user + ":{PLAIN}" + a.token + ":" + ids + "::" + home + "::\n";
  }
  WriteFile(d + "/users", users);
  WriteFile(d + "/tokens", tokens);
  bool tls = options_.tls;
  // Without TLS the imaps and pop3s ports are 0, which switches those listeners off. The login
  // services have their chroot emptied because that needs root. The POP3 UIDL is the message's UID
  // and the folder's UIDVALIDITY, each as eight hex digits: UID 1 with validity 10 gives
  // 000000010000000A, so a new validity changes the UIDL of every message. The short check
  // interval lets an idling client see new mail soon.
  std::string conf =
      "protocols = imap pop3\n"
      "listen = 127.0.0.1\n"
      "base_dir = " + d + "/run\n"
      "state_dir = " + d + "/state\n"
      "log_path = " + d + "/dovecot.log\n"
      "info_log_path = " + d + "/dovecot.log\n"
      "default_internal_user = " + mailUser_ + "\n"
      "default_internal_group = " + mailUser_ + "\n"
      "default_login_user = " + mailUser_ + "\n"
      "first_valid_uid = 1\n"
      "disable_plaintext_auth = no\n"
      "auth_mechanisms = plain login cram-md5 apop xoauth2\n" +
      (tls ? "ssl = yes\nssl_cert = <" + d + "/srv.crt\nssl_key = <" + d + "/srv.key\n" : "ssl = no\n") +
      "service anvil {\n  chroot =\n}\n"
      "service imap-login {\n  chroot =\n"
      "  inet_listener imap {\n    port = " + std::to_string(imapPort_) + "\n  }\n"
      "  inet_listener imaps {\n    port = " + std::to_string(imapsPort_) + "\n    ssl = yes\n  }\n}\n"
      "service pop3-login {\n  chroot =\n"
      "  inet_listener pop3 {\n    port = " + std::to_string(pop3Port_) + "\n  }\n"
      "  inet_listener pop3s {\n    port = " + std::to_string(pop3sPort_) + "\n    ssl = yes\n  }\n}\n"
      "passdb {\n  driver = passwd-file\n" +
      // With an issuer, only the issuer's tokens pass XOAUTH2, not passwords.
      (options_.oauth2.url.empty() ? "" : "  mechanisms = plain login cram-md5 apop\n") +
      "  args = scheme=PLAIN username_format=%u " + d + "/users\n}\n" + TokenPassdb() +
      "userdb {\n  driver = passwd-file\n  args = username_format=%u " + d + "/users\n}\n" +
      (options_.maildirPlusPlus ? "mail_location = maildir:~/Maildir\n"
                                  "namespace inbox {\n  inbox = yes\n  separator = .\n}\n"
                                : "mail_location = maildir:~/Maildir:LAYOUT=fs\n"
                                  "namespace inbox {\n  inbox = yes\n  separator = /\n}\n") +
      "pop3_uidl_format = %08Xu%08Xv\n"
      "mailbox_idle_check_interval = 1 secs\n";
  WriteFile(d + "/dovecot.conf", conf);
}

std::string DovecotPeer::TokenPassdb() const {
  const std::string& d = Directory();
  const Options::OAuth2Issuer& issuer = options_.oauth2;
  // With no issuer a token is just a second password, compared with the tokens file. With one,
  // Dovecot itself verifies the token's signature against the key stored below.
  if (issuer.url.empty())
    return "passdb {\n  driver = passwd-file\n  mechanisms = xoauth2\n"
           "  args = scheme=PLAIN username_format=%u " + d + "/tokens\n}\n";
  // Keys are looked up as <azp, or "default">/<alg>/<kid> below the prefix;
  // a key id that is not a plain file name is left out (no token verifies).
  std::filesystem::create_directories(d + "/oauth2-keys/default/RS256");
  const bool plainName = !issuer.keyId.empty() && std::all_of(issuer.keyId.begin(), issuer.keyId.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
  // The key id becomes the file name: key-1 is written as default/RS256/key-1, while an empty id
  // or a/b gives no file.
  if (plainName) WriteFile(d + "/oauth2-keys/default/RS256/" + issuer.keyId, issuer.publicKeyPem);
  WriteFile(d + "/oauth2.conf", "introspection_mode = local\n"
                                "local_validation_key_dict = fs:posix:prefix=" + d + "/oauth2-keys/\n"
                                "issuers = " + issuer.url + "\n"
                                "username_attribute = " + issuer.userClaim + "\n");
  // No fixed wait before a refusal (Dovecot's penalty that grows with each
  // failure from an address stays), and the reason of each in the log.
  return "auth_failure_delay = 0\nauth_verbose = yes\n"
         "passdb {\n  driver = oauth2\n  mechanisms = xoauth2\n  args = " + d + "/oauth2.conf\n}\n";
}

bool DovecotPeer::Launch(std::string* error) {
  std::string program = FindProgram("dovecot");
  std::string conf = dir_->file("dovecot.conf");
  // -F keeps Dovecot in the foreground, so pid_ is the master process and not a parent that exits
  // at once.
  pid_ = StartChildServer({program, "-F", "-c", conf}, dir_->file("dovecot.stdout"));
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  return true;
}

bool DovecotPeer::WaitUntilListening(std::string* error) {
  std::vector<int> ports = {imapPort_, pop3Port_};
  // The TLS ports are waited for only when they exist; port 0 would never accept and the wait
  // would run out.
  if (options_.tls) ports.insert(ports.end(), {imapsPort_, pop3sPort_});
  // The qualified name picks the free function; without it the name would mean this method.
  if (qp::test::WaitUntilListening(&pid_, ports, kReadyMillis)) return true;
  // A server that ended has been reaped and left -1 in pid_. One that merely did not listen is
  // stopped below, so on either failure no child is left when Start tries again.
  if (pid_ < 0) {
    *error = "dovecot ended at start: " + Tail(ReadFile(dir_->file("dovecot.stdout")) + Log());
    return false;
  }
  *error = "dovecot did not listen in time: " + Tail(Log());
  Stop();
  return false;
}

bool DovecotPeer::Start(std::string* error) {
  std::string ignored;
  // A null error is allowed here and replaced once, so that the methods called from here can write
  // to it unchecked.
  if (!error) error = &ignored;
  // A second Start while the server runs keeps it with its ports and mail.
  if (Running()) return true;
  const std::string& d = Directory();
  ::chmod(d.c_str(), 0755);
  if (!PrepareAccount(error)) return false;
  if (options_.tls && !MakeCertificates(error)) return false;
  // The homes must belong to the mail account, since the mail processes create the Maildir in them
  // under its uid.
  for (const Account& a : options_.accounts) {
    std::string home = d + "/home/" + a.user;
    std::filesystem::create_directories(home);
    ::chown((d + "/home").c_str(), uid_, gid_);
    ::chown(home.c_str(), uid_, gid_);
    ::chmod(home.c_str(), 0700);
  }
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    // The ports are free only at this moment; another process may take one before Dovecot binds
    // it. Each try therefore takes new ports and writes them into a new configuration.
    std::vector<int> ports = FreeLoopbackPorts(4);
    imapPort_ = ports[0];
    pop3Port_ = ports[1];
    imapsPort_ = options_.tls ? ports[2] : 0;
    pop3sPort_ = options_.tls ? ports[3] : 0;
    WriteConfiguration();
    // A failed fork is not retried, since other ports would not help. After three failed waits the
    // error is that of the last try.
    if (!Launch(error)) return false;
    if (WaitUntilListening(error)) return true;
  }
  return false;
}

void DovecotPeer::Stop() { qp::test::StopChild(&pid_); }

int DovecotPeer::Doveadm(const std::vector<std::string>& args, std::string* out, const std::string& input) const {
  // The explicit configuration leads doveadm to this server's files and not to a Dovecot installed
  // on the machine.
  std::vector<std::string> argv = {FindProgram("doveadm"), "-c", dir_->file("dovecot.conf")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, input, out);
}

bool DovecotPeer::SaveMessage(const std::string& user, const std::string& message,
                              const std::string& mailbox) const {
  // The message text goes in on standard input, and the exit status alone decides the result.
  return Doveadm({"save", "-u", user, "-m", mailbox}, nullptr, message) == 0;
}

bool DovecotPeer::RebuildMailbox(const std::string& user, unsigned uidValidity, const std::string& mailbox) const {
  std::string path;
  // The messages are removed first, through Dovecot, and only then is the folder's path asked for.
  // An empty path stops here, before any file is deleted.
  if (Doveadm({"expunge", "-u", user, "mailbox", mailbox, "all"}) != 0 ||
      Doveadm({"mailbox", "path", "-u", user, mailbox}, &path) != 0 || path.empty())
    return false;
  // The output ends with a line feed, which would otherwise become part of the path.
  path = path.substr(0, path.find('\n'));
  // Without its UID list and indexes Dovecot numbers the folder anew.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    std::string name = entry.path().filename().string();
    // rfind from position 0 is a prefix test, so dovecot.index.log and dovecot.index.cache go
    // along with dovecot.index.
    if (name == "dovecot-uidlist" || name.rfind("dovecot.index", 0) == 0) std::filesystem::remove(entry.path(), ec);
  }
  // The new UIDVALIDITY is set last, after the old UID list is gone, so that it goes into the
  // folder's new state.
  return !ec && Doveadm({"mailbox", "update", "-u", user, "--uid-validity", std::to_string(uidValidity), mailbox}) == 0;
}

}  // namespace qp::test
