/*
 * Builds a complete Apache setup in a temporary directory, runs the server on it as a child, and
 * gives tests its URLs and access log. Start first prepares the files, the two ports and the
 * configuration text, then launches the server and waits for both ports. The directory stays after
 * Stop, so the log can still be read, and a new Start replaces it. The URLs mean something only
 * after the ports have been chosen.
 */
#include "tests/support/peers_apache.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/child_server.h"

namespace qp::test {

namespace {

constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kModules = "/usr/lib/apache2/modules";

// The children run as www-data when the test runs as root.
void GiveToServer(const std::string& path) {
  if (::geteuid() != 0) return;
  if (passwd* p = ::getpwnam("www-data")) {
    if (::chown(path.c_str(), p->pw_uid, p->pw_gid) != 0) return;
  }
}

// With -r openssl prints the digest first and the input's name after it, so the first 32
// characters are the hex digest.
std::string Md5Hex(const std::string& text) {
  std::string out;
  RunProgram({"/usr/bin/openssl", "dgst", "-md5", "-r"}, text, &out);
  return out.substr(0, 32);
}

}  // namespace

bool ApachePeer::Prepare(const std::string& certificate, const std::string& key, std::string* error) {
  dir_ = std::make_unique<TempDir>("qp-apache");
  const std::string& t = dir_->path();
  ::chmod(t.c_str(), 0755);
  for (const char* sub : {"run", "logs", "htdocs", "dav", "davlock"}) ::mkdir(dir_->file(sub).c_str(), 0755);
  // Apache's children write to the WebDAV folder and the lock database, so under root both must
  // belong to their account. The other folders are only read by them or are opened by the parent.
  GiveToServer(dir_->file("dav"));
  GiveToServer(dir_->file("davlock"));
  WriteFile(dir_->file("htdocs/index.html"), "hello\n");
  WriteFile(dir_->file("dav/readme.txt"), "dav\n");
  GiveToServer(dir_->file("dav/readme.txt"));
  std::string latin1, binary;
  // latin1 gets the 128 bytes from 0x80 up and binary all 256, including NUL, CR and LF, so a
  // client that converts or cuts the body shows up.
  for (int i = 0x80; i < 0x100; ++i) latin1 += static_cast<char>(i);
  for (int i = 0; i < 0x100; ++i) binary += static_cast<char>(i);
  WriteFile(dir_->file("htdocs/latin1.txt"), latin1);
  WriteFile(dir_->file("htdocs/binary.bin"), binary);
  std::string out;
  // The options create the file, take the password from the command line and hash it with bcrypt.
  if (RunProgram({"/usr/bin/htpasswd", "-cbB", dir_->file("htpasswd"), kUser, kPassword}, "", &out) != 0) {
    *error = "htpasswd failed: " + out;
    return false;
  }
  // A digest file line is user:realm:hash, where the hash is the MD5 of user:realm:password. The
  // realm here must equal the AuthName of /ddav, or no Digest answer would match.
  std::string realm = std::string(kUser) + ":dav:";
  WriteFile(dir_->file("htdigest"), realm + Md5Hex(realm + kPassword) + "\n");
  // The ports go into the configuration text, so they must be known before it is written.
  std::vector<int> ports = FreeLoopbackPorts(2);
  http_ = ports[0];
  https_ = ports[1];
  WriteFile(dir_->file("httpd.conf"), Configuration(certificate, key));
  return true;
}

std::string ApachePeer::Configuration(const std::string& certificate, const std::string& key) const {
  const std::string t = dir_->path(), m = kModules, http = std::to_string(http_), https = std::to_string(https_);
  std::string c = "ServerRoot \"" + t + "\"\nServerName localhost\nListen 127.0.0.1:" + http +
                  "\nListen 127.0.0.1:" + https + " https\nPidFile \"" + t + "/run/httpd.pid\"\nDefaultRuntimeDir \"" +
                  t + "/run\"\nMutex file:" + t + "/run default\nScoreBoardFile \"" + t +
                  "/run/scoreboard\"\nErrorLog \"" + t + "/logs/error.log\"\nLogLevel warn\n"
                  "LogFormat \"%{remote}p %m %U %>s\" peer\nCustomLog \"" + t + "/logs/access.log\" peer\n";
  // Only root can change to another account; otherwise the server keeps the test's own user.
  if (::geteuid() == 0) c += "User www-data\nGroup www-data\n";
  for (const char* mod : {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic",
                          "auth_digest", "dav", "dav_fs", "alias", "rewrite", "mime", "dir", "headers",
                          "socache_shmcb", "ssl", "log_config"}) {
    if (std::string(mod) == "log_config") continue;  // built in
    // Names follow one pattern: dav_fs gives dav_fs_module from mod_dav_fs.so.
    c += "LoadModule " + std::string(mod) + "_module " + m + "/mod_" + mod + ".so\n";
  }
  // Access to the whole file system is denied first and then opened for htdocs and dav alone. Both
  // aliases lead to the same dav folder; Apache applies Location sections after Directory
  // sections, so a request to /ddav gets Digest in place of the folder's Basic.
  c += "TypesConfig /etc/mime.types\nDocumentRoot \"" + t + "/htdocs\"\nKeepAlive On\nMaxKeepAliveRequests 100\n"
       "KeepAliveTimeout 5\nSSLSessionCache \"shmcb:" + t + "/run/ssl_scache(512000)\"\nSSLRandomSeed startup builtin\n"
       "<VirtualHost 127.0.0.1:" + https + ">\n  SSLEngine on\n  SSLCertificateFile \"" + certificate +
       "\"\n  SSLCertificateKeyFile \"" + key + "\"\n</VirtualHost>\nDavLockDB \"" + t +
       "/davlock/lockdb\"\n<Directory />\n  AllowOverride None\n  Require all denied\n</Directory>\n<Directory \"" + t +
       "/htdocs\">\n  Require all granted\n</Directory>\nAlias /dav \"" + t + "/dav\"\n<Directory \"" + t +
       "/dav\">\n  Dav On\n  AuthType Basic\n  AuthName \"dav\"\n  AuthBasicProvider file\n  AuthUserFile \"" + t +
       "/htpasswd\"\n  Require valid-user\n</Directory>\nAlias /ddav \"" + t +
       "/dav\"\n<Location /ddav>\n  Dav On\n  AuthType Digest\n  AuthName \"dav\"\n  AuthDigestDomain /ddav/\n"
       "  AuthDigestProvider file\n  AuthUserFile \"" + t + "/htdigest\"\n  Require valid-user\n</Location>\n"
       "Redirect 302 /old /dav/readme.txt\nRedirect 302 /away http://localhost:" + http + "/dav/readme.txt\n";
  return c;
}

bool ApachePeer::Start(const std::string& certificate, const std::string& key, std::string* error) {
  if (!Prepare(certificate, key, error)) return false;
  std::string out = dir_->file("logs/stdout.log");
  // -DFOREGROUND keeps the server from detaching, so pid_ stays the pid of the process to watch
  // and stop.
  pid_ = StartChildServer({kApache, "-f", dir_->file("httpd.conf"), "-DFOREGROUND"}, out);
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  if (WaitUntilListening(&pid_, {http_, https_}, 10000)) return true;
  // A pid of -1 means the child has ended and been reaped, so there is nothing to stop. After a
  // timeout it still runs and Stop must end it.
  if (pid_ < 0) {
    *error = "apache2 ended at start: " + ReadFile(out) + ReadFile(dir_->file("logs/error.log"));
    return false;
  }
  *error = "apache2 did not listen in time: " + ReadFile(dir_->file("logs/error.log"));
  Stop();
  return false;
}

void ApachePeer::Stop() {
  int pid = pid_;
  StopChild(&pid);
  pid_ = -1;
}

std::string ApachePeer::HttpUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(http_) + path;
}

std::string ApachePeer::HttpsUrl(const std::string& path) const {
  return "https://localhost:" + std::to_string(https_) + path;
}

// Before the first Start there is no directory, and the log is empty text.
std::string ApachePeer::AccessLog() const { return dir_ ? ReadFile(dir_->file("logs/access.log")) : ""; }

std::string ApachePeer::AccessLogOf(size_t lines) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string log = AccessLog();
  // Line feeds are counted, so a line still being written does not count. After the deadline the
  // log is returned as it is, perhaps with fewer lines, and the caller must check it.
  while (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) < lines &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = AccessLog();
  }
  return log;
}

}  // namespace qp::test
