// LocalHttpServer: the sockets of the OAuth redirect listener. It accepts
// one connection at a time, reads one request head from it (bounded) and
// takes the request URL from its request line and host field; it never
// interprets the URL. Waits block in poll for the remaining time and, on a
// single-threaded apartment's thread, run the calls queued for it. Close
// may come from another thread while a read waits: it wakes the read.
// Failures leave a Windows or Winsock number in the thread's last error.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/com/types.h"

namespace qp::signin {

// The most a request head may hold before the connection is dropped.
inline constexpr size_t kMaxRequestHead = 32 * 1024;

class LocalHttpServer {
 public:
  // Listening on the IPv4 address (dotted, as inet_addr reads it) and port
  // (0: one the system picks); null on failure.
  static std::unique_ptr<LocalHttpServer> Create(const std::string& address, int port);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // One read step: accept when no connection is open, then read until the
  // head ends. timeoutMs bounds each wait (negative: none). 10060 for a
  // time-out or a peer that closed; 13 for a malformed or oversized head.
  bool ReadHttpRequest(std::string* url, int timeoutMs);
  bool SendHttpResponse(const std::string& code, const std::string& contentType, const std::string& body);
  void CloseClient();
  void Close();
  int GetPort() const { return port_; }
  std::string GetRequestUrl();

  // The parse on its own, for the request text as received.
  struct Request {
    std::string method, target, protocol, url;
  };
  static bool ParseHttpRequest(const std::string& text, Request* out);
  // Adds received bytes to the head: 1 when it is complete, 0 when more
  // must come, -1 when it has grown past kMaxRequestHead.
  static int AppendChunk(std::string* head, const char* bytes, size_t count);

 private:
  LocalHttpServer(int listenFd, int stopFd, int port);
  // Readable, hung up, or 10060; 10004 once Close has run.
  bool WaitReadable(int fd, int timeoutMs);
  // The accepted descriptor, or -1.
  int Accept();
  // 1: head complete, 0: more to come, -1: failed.
  int ReceiveChunk();
  void CloseClientLocked();

  std::mutex lock_;  // the descriptors and texts, against a Close from another thread
  int listen_;
  int client_ = -1;
  const int stop_;   // readable once Close has run
  const int port_;
  std::string text_;
  Request request_;
};

}  // namespace qp::signin
