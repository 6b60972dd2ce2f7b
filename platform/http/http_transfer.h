// One HTTP exchange over a libcurl easy handle kept for the object's life
// (its connections and authentication state carry over), run on a multi
// handle that the caller drives: no thread of ours. Redirects are followed
// here, not by libcurl, so the rules for them are ours.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "platform/http/http_failure.h"
#include "platform/http/http_response.h"

typedef void CURL;
typedef void CURLM;
struct curl_slist;

namespace qp::http {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequestPlan {
  std::string verb;
  std::string url;
  bool hasCredentials = false;
  std::string user;
  std::string password;
  std::vector<HttpHeader> headers;  // sent in this order, as given
  bool hasBody = false;
  std::string body;
};

// Milliseconds, 0 for no limit. Send and receive limit the time without a
// byte moving, not the whole transfer.
struct HttpTimeouts {
  long resolve = 0;
  long connect = 60000;
  long send = 30000;
  long receive = 30000;
};

struct HttpProxy {
  std::string server;  // "host:port"; empty: no proxy (the environment's is never used)
  std::string bypass;  // names separated by ';', ',' or blanks
  std::string user;
  std::string password;
};

class HttpTransfer {
 public:
  enum class State { kIdle, kRunning, kDone, kFailed };

  HttpTransfer();
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  bool Usable() const { return easy_ && multi_; }
  void SetTimeouts(const HttpTimeouts& timeouts) { timeouts_ = timeouts; }
  void SetProxy(const HttpProxy& proxy) { proxy_ = proxy; }
  void SetProxyCredentials(std::string user, std::string password);

  // Starts the request; it runs while Drive is called.
  bool Begin(HttpRequestPlan plan, HttpFailure* failure);
  // Runs the transfer for up to millis (negative: until it ends); true once
  // it has ended, well or not.
  bool Drive(long millis);
  // Safe from any thread: the transfer ends with "aborted" at the next step
  // of Drive, which it wakes.
  void RequestAbort();
  // Drops a running transfer at once (the owner's thread only).
  void Cancel();

  State state() const { return state_; }
  const HttpFailure& failure() const { return failure_; }
  const HttpResponse& response() const { return response_; }

 private:
  using Clock = std::chrono::steady_clock;

  bool Configure(HttpFailure* failure);
  void ConfigureMethod();
  void ConfigureProxy();
  void ConfigureTimeouts();
  curl_slist* BuildHeaders() const;
  void Step(long waitMillis);
  void Finish(int curlCode);
  bool FollowRedirect(HttpFailure* failure);
  void Fail(HttpFailure failure);
  int Progress(long long ultotal, long long ulnow);
  void Touch() { lastActivity_ = Clock::now(); }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, long long dltotal, long long dlnow, long long ultotal, long long ulnow);

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headerList_ = nullptr;
  bool attached_ = false;
  HttpTimeouts timeouts_;
  HttpProxy proxy_;
  HttpRequestPlan plan_;
  HttpResponse response_;
  HttpFailure failure_;
  State state_ = State::kIdle;
  StopReason stop_ = StopReason::kNone;
  std::atomic<bool> abortRequested_{false};
  int redirects_ = 0;
  long long lastUp_ = 0;
  Clock::time_point lastActivity_;
};

}  // namespace qp::http
