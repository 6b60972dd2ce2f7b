// A throwaway Apache httpd for the HTTP tests, started from its own
// configuration in a temporary directory on two free loopback ports (http
// and https), in the foreground as a child of the test, and stopped by its
// own process id. It serves:
//   /index.html, /latin1.txt (bytes 0x80-0xFF), /binary.bin (bytes 0-255)
//   /dav/   WebDAV behind Basic, /ddav/ the same folder behind Digest
//           (both for kUser / kPassword), holding readme.txt ("dav\n")
//   /old    302 to /dav/readme.txt on the same host; /away 302 to it on
//           "localhost", another host for the client
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/support/test_support.h"

namespace qp::test {

class ApachePeer {
 public:
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "s3cret";

  ApachePeer() = default;
  ~ApachePeer() { Stop(); }
  ApachePeer(const ApachePeer&) = delete;
  ApachePeer& operator=(const ApachePeer&) = delete;

  // certificate and key (PEM files) serve https; false with the reason.
  bool Start(const std::string& certificate, const std::string& key, std::string* error);
  void Stop();
  int HttpPort() const { return http_; }
  std::string HttpUrl(const std::string& path) const;
  std::string HttpsUrl(const std::string& path) const;
  // The access log: one line per request, "client-port method path status".
  std::string AccessLog() const;
  // The access log once it holds at least `lines` lines: apache writes a
  // request's line after its answer has gone out, so a client that has its
  // answer may look before the line is there. Gives up after 10 s.
  std::string AccessLogOf(size_t lines) const;

 private:
  bool Prepare(const std::string& certificate, const std::string& key, std::string* error);
  std::string Configuration(const std::string& certificate, const std::string& key) const;
  std::unique_ptr<TempDir> dir_;
  pid_t pid_ = -1;
  int http_ = 0;
  int https_ = 0;
};

}  // namespace qp::test
