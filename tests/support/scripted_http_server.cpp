/*
 * Plays a list of HTTP exchanges to clients on loopback, in plain text or TLS, from a single
 * thread. Run polls a wake pipe, the listener and the open connections; Serve cuts requests out of
 * the bytes read and records them, and Answer pairs each with the next exchange, whichever
 * connection it came on. The script, the position in it, the requests and the problems are shared
 * with the test's thread under mutex_. Start must come before Url is useful, and Finish wakes and
 * joins the thread before it reports.
 */
#include "tests/support/scripted_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "tests/support/scripted_http_wire.h"

namespace qp::test {

// Used by the server thread only. The NTLM challenge is kept here because that handshake belongs
// to one connection. Setting closed is just a mark: Run destroys the object at the end of its
// round.
struct ScriptedHttpServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  int id = 0;
  std::string buffer;
  std::string ntlmChallenge;
  bool hung = false;
  bool closed = false;
  bool held = false;  // a holdWatched answer: polled only to see the close

  // SSL_set_fd leaves the descriptor to its caller, so SSL_free does not close it and both are
  // released here, the session first.
  ~Connection() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }
  // One call may take only part of the bytes, so the rest is offered again until all are out or
  // the connection fails.
  bool Write(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      long n = ssl ? SSL_write(ssl, bytes.data() + at, static_cast<int>(bytes.size() - at))
                   : ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads what is there; false once the peer closed.
  bool ReadSome() {
    // Bytes that OpenSSL has already decrypted no longer make the socket readable, so poll would
    // not report them; they are drained here. Without TLS one recv is enough, as poll fires again
    // for the remainder.
    char chunk[16384];
    do {
      long n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
    } while (ssl && SSL_pending(ssl) > 0);
    return true;
  }
};

ScriptedHttpServer::ScriptedHttpServer(std::vector<HttpExchange> script) : script_(std::move(script)) {}

// The thread must be gone before the descriptors it polls are closed and the TLS context is freed.
ScriptedHttpServer::~ScriptedHttpServer() {
  if (thread_.joinable()) Finish();
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
  if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

bool ScriptedHttpServer::Start(const TlsIdentity& identity, std::string* error) {
  // OpenSSL writes with write(2): a client gone away must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  // Set before the checks, so the destructor frees the context after a failed load too, and before
  // the thread starts, since Run and Url take it as the sign for TLS.
  tls_ = ctx;
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, identity.certificateFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, identity.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    *error = "the TLS identity cannot be loaded";
    return false;
  }
  return Start(error);
}

bool ScriptedHttpServer::Start(std::string* error) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    *error = "cannot listen on loopback";
    return false;
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
  return true;
}

std::string ScriptedHttpServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedHttpServer::Run() {
  std::vector<std::unique_ptr<Connection>> open;
  while (!stop_) {
    // Slots 0 and 1 are fixed, so polled[i] belongs to fds[i + 2]. A connection accepted in this
    // round is not in polled and is first served in the next.
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    std::vector<Connection*> polled;
    for (auto& c : open) {
      // A hung connection stays open but unwatched, so its client gets neither an answer nor a
      // close while the server runs. A held one is still polled.
      if (c->hung || c->closed) continue;
      fds.push_back({c->fd, POLLIN, 0});
      polled.push_back(c.get());
    }
    if (::poll(fds.data(), fds.size(), -1) < 0 || (fds[0].revents & POLLIN)) break;
    if (fds[1].revents & POLLIN) {
      auto c = std::make_unique<Connection>();
      c->fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      c->id = ++connections_;
      if (tls_ && c->fd >= 0) {
        // A client that never shakes hands must not hold the server.
        timeval limit = {10, 0};
        ::setsockopt(c->fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        c->ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
        SSL_set_fd(c->ssl, c->fd);
        if (SSL_accept(c->ssl) != 1) c->closed = true;  // the client refused the certificate
      }
      if (c->fd >= 0) open.push_back(std::move(c));
    }
    for (size_t i = 0; i < polled.size(); ++i) {
      if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) Serve(*polled[i]);
    }
    // A closed connection goes at once, so its client sees the end.
    std::erase_if(open, [](const std::unique_ptr<Connection>& c) { return c->closed; });
  }
}

void ScriptedHttpServer::Serve(Connection& c) {
  if (!c.ReadSome()) {
    c.closed = true;
    if (c.held) NoteHeldClosed(c.id);
    return;
  }
  RecordedRequest request;
  // One read can bring several requests or only part of one, so the buffer lives in the connection
  // and outlasts this call.
  while (!c.closed && TakeRequest(&c.buffer, &request)) {
    request.connection = c.id;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    // Comes before the answer, so a waiting test goes on even when the reply is delayed or never
    // sent.
    requestCame_.notify_all();
    if (!Answer(c, request)) c.closed = true;
  }
}

// Hands out a copy without advancing. The caller can then work without the lock while Add grows
// the script.
bool ScriptedHttpServer::Next(HttpExchange* exchange) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (next_ >= script_.size()) return false;
  *exchange = script_[next_];
  return true;
}

bool ScriptedHttpServer::Answer(Connection& c, const RecordedRequest& request) {
  HttpExchange exchange;
  if (!Next(&exchange)) {
    Note("unexpected request: " + request.method + " " + request.path);
    return c.Write("HTTP/1.1 500 Not In Script\r\nContent-Length: 0\r\n\r\n");
  }
  // A refused request leaves the position alone, so the client's retry meets the same exchange. An
  // NTLM login may thus take three requests for one exchange: without a token, with type 1, with
  // type 3.
  if (exchange.auth.scheme != HttpAuth::kNone && !Challenge(c, exchange.auth, request)) return !c.closed;
  Note(Mismatch(exchange.expect, request));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Advances before the reply goes out: an exchange counts as used even if its reply hangs or
    // fails.
    ++next_;
  }
  return SendReply(c, exchange.reply);
}

void ScriptedHttpServer::Add(std::vector<HttpExchange> more) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (HttpExchange& exchange : more) script_.push_back(std::move(exchange));
}

// True when the request carries the wanted credentials. Otherwise it sends a 401 itself, and marks
// the connection closed only if that write fails.
bool ScriptedHttpServer::Challenge(Connection& c, const HttpAuth& auth, const RecordedRequest& request) {
  std::string given = FieldValue(request.headers, "Authorization");
  std::string answer;
  switch (auth.scheme) {
    case HttpAuth::kBasic:
      if (given == "Basic " + Base64(auth.user + ":" + auth.password)) return true;
      answer = "WWW-Authenticate: Basic realm=\"qp\"\r\n";
      break;
    case HttpAuth::kBearer:
      if (given == "Bearer " + auth.password) return true;
      answer = "WWW-Authenticate: Bearer\r\n";
      break;
    default: {
      std::string token = given.rfind("NTLM ", 0) == 0 ? Unbase64(given.substr(5)) : "";
      // The message type follows the 8-byte NTLM signature; a shorter token counts as type 0 and
      // gets the bare challenge.
      int type = token.size() > 8 ? token[8] : 0;
      // Without an ntlmCheck any type 3 token is accepted; with one, it is judged against the
      // challenge sent on this same connection.
      if (type == 3 && (!auth.ntlmCheck || auth.ntlmCheck(c.ntlmChallenge, token))) return true;
      if (type == 1) c.ntlmChallenge = NtlmChallengeMessage();
      answer = "WWW-Authenticate: NTLM" + (type == 1 ? " " + Base64(c.ntlmChallenge) : std::string()) + "\r\n";
    }
  }
  c.closed = !c.Write("HTTP/1.1 401 Unauthorized\r\n" + answer + "Content-Length: 0\r\n\r\n");
  return false;
}

// The result tells Serve whether to keep the connection: true for hung and held replies, false to
// close it.
bool ScriptedHttpServer::SendReply(Connection& c, const HttpReply& reply) {
  if (reply.hang) {
    c.hung = true;
    return true;
  }
  if (reply.holdWatched) {
    c.held = true;
    return true;
  }
  if (!Pause(reply.delayMillis)) return false;
  std::string head = ReplyHead(reply);
  if (reply.closeMidBody) {
    // Of a 10-byte body 5 bytes go out before the close.
    c.Write(head + reply.body.substr(0, reply.body.size() / 2));
    return false;
  }
  if (reply.dripMillis <= 0) return c.Write(head + reply.body);
  if (!c.Write(head)) return false;
  // About one piece per 200 ms, each sent after its pause. 1000 ms and 100 bytes give 5 pieces of
  // 20 bytes; 12 bytes give size 3, so 4 pieces in 800 ms.
  const size_t pieces = std::max<size_t>(1, static_cast<size_t>(reply.dripMillis / 200));
  const size_t size = std::max<size_t>(1, (reply.body.size() + pieces - 1) / pieces);
  for (size_t at = 0; at < reply.body.size(); at += size) {
    if (!Pause(reply.dripMillis / static_cast<int>(pieces)) || !c.Write(reply.body.substr(at, size))) return false;
  }
  return true;
}

// Waits on the wake pipe instead of sleeping, so Finish cuts it short. True only if the whole time
// passed. The wake byte is never read, so later pauses end at once too.
bool ScriptedHttpServer::Pause(int millis) {
  if (millis <= 0) return !stop_;
  pollfd fd = {wake_[0], POLLIN, 0};
  return ::poll(&fd, 1, millis) == 0;
}

void ScriptedHttpServer::Note(const std::string& problem) {
  if (problem.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  problems_ += problem + "\n";
}

std::string ScriptedHttpServer::Finish() {
  if (thread_.joinable()) {
    // Set before the byte is written, so the thread finds it whether it is in poll or between two
    // calls.
    stop_ = true;
    if (::write(wake_[1], "x", 1) < 0) {
    }
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::string problems = problems_;
  // Added to a copy, so a second call does not report it twice. With 5 exchanges and next_ at 3,
  // it names 2.
  if (next_ < script_.size()) problems += std::to_string(script_.size() - next_) + " scripted exchange(s) never came\n";
  return problems;
}

// Counts requests since the start, including those answered with 401; if enough have come already,
// it returns at once.
bool ScriptedHttpServer::WaitForRequests(size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return requestCame_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
}

void ScriptedHttpServer::NoteHeldClosed(int connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stores how many requests had been recorded at the close, so a test can tell whether the client
  // dropped this connection before or after sending another request.
  heldClosed_.push_back({connection, static_cast<long>(requests_.size())});
}

// Gives -1 as long as no close of a held answer has been seen on that connection.
long ScriptedHttpServer::ClosedAfterRequests(int connection) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& closed : heldClosed_)
    if (closed.first == connection) return closed.second;
  return -1;
}

// Returns a copy made under the lock, so it can be used while the server is still recording.
std::vector<RecordedRequest> ScriptedHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

}  // namespace qp::test
