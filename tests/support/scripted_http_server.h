// A scripted loopback HTTP/1.1 server, plain or over TLS, for what no real
// server here answers on demand (Exchange and Graph answers, odd replies,
// slow or broken transfers). It plays a script of exchanges in order: each
// checks one request (method, path, chosen header fields, a body predicate)
// and sends its canned reply; every raw request is kept for exact checks.
//
//   HttpExchange find = Exchange("POST", "/EWS/Exchange.asmx",
//                                Answer(200, "OK", ReadFile(fixture), {{"Content-Type", "text/xml"}}));
//   find.expect.headers = {{"Content-Type", "text/xml"}};
//   find.expect.body = [](const std::string& b) { return b.find("FindItem") != std::string::npos; };
//   find.auth.scheme = HttpAuth::kBasic;  // with .user and .password
//   qp::test::ScriptedHttpServer server({find});
//   ASSERT_TRUE(server.Start(&error));               // or Start(leaf) for https
//   ... the client requests server.Url("/EWS/Exchange.asmx") ...
//   EXPECT_EQ(server.Finish(), "");                  // every exchange as scripted
//   server.Requests()[0].raw                         // the bytes as they came
//
// An exchange with an authentication scheme first answers 401 with the
// challenge (Basic, Bearer, or the NTLM handshake) until the request carries
// the right credentials; those requests are recorded too. Replies can wait
// before the head, drip the body over a time, hang without a word, or close
// the connection half way through the body; a held answer (holdWatched)
// hangs too but notes when the client gives up the connection. Connections
// are kept alive; a request after the script's end gets 500 and is noted as
// a problem.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qp::test {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpExpect {
  std::string method;               // "" for any
  std::string path;                 // request target as sent; "" for any
  HttpFields headers;               // each must be present with exactly this value
  std::function<bool(const std::string&)> body;  // null for any
};

struct HttpAuth {
  enum Scheme { kNone, kBasic, kBearer, kNtlm } scheme = kNone;
  std::string user;      // Basic and NTLM
  std::string password;  // Basic and NTLM; the token for Bearer
  // NTLM: checks the authenticate message (raw bytes); null accepts any.
  std::function<bool(const std::string& challenge, const std::string& authenticate)> ntlmCheck;
};

struct HttpReply {
  int status = 200;
  std::string reason = "OK";  // may be empty: "HTTP/1.1 200 " then CR LF
  HttpFields headers;         // in order, repeats kept (Set-Cookie)
  std::string body;           // Content-Length is added unless headers name it
  int delayMillis = 0;        // silence before the head
  int dripMillis = 0;         // the body spread over this time in small pieces
  bool hang = false;          // no answer at all until Finish
  bool closeMidBody = false;  // the head and half the body, then the connection closes
  // No answer until Finish, and the connection still watched: the moment
  // the client closes it is noted (ClosedAfterRequests).
  bool holdWatched = false;
};

struct HttpExchange {
  HttpExpect expect;
  HttpAuth auth;
  HttpReply reply;
};

// Shorthands for scripts: a reply, and an exchange that expects a method and
// a path (fields of the result can be set further).
inline HttpReply Answer(int status, std::string reason, std::string body = "", HttpFields headers = {}) {
  HttpReply reply;
  reply.status = status;
  reply.reason = std::move(reason);
  reply.body = std::move(body);
  reply.headers = std::move(headers);
  return reply;
}
inline HttpExchange Exchange(std::string method, std::string path, HttpReply reply = Answer(200, "OK")) {
  HttpExchange exchange;
  exchange.expect.method = std::move(method);
  exchange.expect.path = std::move(path);
  exchange.reply = std::move(reply);
  return exchange;
}

struct RecordedRequest {
  std::string raw;  // head and body as received
  std::string method;
  std::string path;
  HttpFields headers;
  std::string body;
  int connection = 0;  // which accepted connection (1, 2, ...)
};

class ScriptedHttpServer {
 public:
  struct TlsIdentity {
    std::string certificateFile;  // PEM, leaf first
    std::string keyFile;
  };

  explicit ScriptedHttpServer(std::vector<HttpExchange> script);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  // Listens on a free 127.0.0.1 port; false with the reason in *error.
  bool Start(std::string* error);
  bool Start(const TlsIdentity& tls, std::string* error);
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (https when started with TLS).
  std::string Url(const std::string& path) const;

  // Appends exchanges to the script, also while serving (answers that name
  // the server's own URL can be made once its port is known).
  void Add(std::vector<HttpExchange> more);
  // Stops serving (ends delays and hangs) and returns what went wrong: ""
  // when every exchange came as scripted and nothing else came.
  std::string Finish();
  // Every request so far, in order.
  std::vector<RecordedRequest> Requests() const;
  // Waits (up to 10 s) until count requests have come; false when they did not.
  bool WaitForRequests(size_t count);
  // Connections accepted so far.
  int Connections() const { return connections_; }
  // How many requests had come when the client closed the connection that
  // held a holdWatched answer; -1 while it is open (or was never held).
  long ClosedAfterRequests(int connection) const;

 private:
  struct Connection;
  void Run();
  void Serve(Connection& c);
  bool Answer(Connection& c, const RecordedRequest& request);
  bool Challenge(Connection& c, const HttpAuth& auth, const RecordedRequest& request);
  bool SendReply(Connection& c, const HttpReply& reply);
  bool Pause(int millis);
  void Note(const std::string& problem);
  // The exchange the script expects next, copied; false at the script's end.
  bool Next(HttpExchange* exchange);
  void NoteHeldClosed(int connection);

  std::vector<HttpExchange> script_;
  size_t next_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  void* tls_ = nullptr;  // SSL_CTX
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::condition_variable requestCame_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::pair<int, long>> heldClosed_;  // connection, requests by then
  std::string problems_;
  std::thread thread_;
};

}  // namespace qp::test
