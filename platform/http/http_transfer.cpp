/*
 * Runs one HTTP request at a time on a libcurl multi handle, inside the caller's calls to Drive.
 * Begin stores the plan and Configure attaches the easy handle; Step then moves the transfer on
 * and hands its result to Finish, which fails, completes, or goes round again through
 * FollowRedirect and Configure. The callbacks run inside curl_multi_perform: they fill response_,
 * restart the idle clock and leave in stop_ the reason for a stop, which Finish passes to
 * DescribeFailure. plan_ and headerList_ have to stay unchanged while the handle is attached, as
 * libcurl reads from them.
 */
#include "platform/http/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "platform/http/http_checks.h"
#include "platform/http/http_tls_trust.h"

namespace qp::http {

namespace {

// libcurl reads 0 as its own default; "no limit" is a day.
constexpr long kNoLimitMillis = 24L * 3600 * 1000;

void InitOnce() {
  // The flag makes the global setup run once per process, even when several objects are built at
  // the same time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl calls this before the handshake; an error code ends the transfer there, so no request
// goes out without the trust installed.
CURLcode OnSslContext(CURL*, void* sslContext, void*) {
  return InstallTlsTrust(sslContext) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

bool HasHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const HttpHeader& h) { return SameHeaderName(h.name, name); });
}

long Limit(long millis) { return millis > 0 ? millis : kNoLimitMillis; }

}  // namespace

HttpTransfer::HttpTransfer() {
  InitOnce();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
}

HttpTransfer::~HttpTransfer() {
  // The easy handle is detached before either handle is cleaned up, and the header list is freed
  // last because libcurl keeps a pointer to it, not a copy.
  Cancel();
  if (multi_) curl_multi_cleanup(multi_);
  if (easy_) curl_easy_cleanup(easy_);
  curl_slist_free_all(headerList_);
}

// Takes effect at the next Configure, that is, with the next request or redirect; a transfer
// already attached is not changed.
void HttpTransfer::SetProxyCredentials(std::string user, std::string password) {
  proxy_.user = std::move(user);
  proxy_.password = std::move(password);
}

bool HttpTransfer::Begin(HttpRequestPlan plan, HttpFailure* failure) {
  // The old transfer is detached before plan_ is replaced, since libcurl may still be reading the
  // old body.
  Cancel();
  plan_ = std::move(plan);
  redirects_ = 0;
  abortRequested_ = false;
  // Reset also drops the cookies kept from redirects; the Clear in Configure leaves them, because
  // it runs for each redirect too.
  response_.Reset();
  if (!Configure(failure)) return false;
  state_ = State::kRunning;
  return true;
}

bool HttpTransfer::Configure(HttpFailure* failure) {
  response_.Clear();
  stop_ = StopReason::kNone;
  lastUp_ = 0;
  // The idle clock starts afresh, so a redirected request gets its full send and receive limits.
  Touch();
  // A reset keeps the handle's live connections and caches.
  curl_easy_reset(easy_);
  curl_easy_setopt(easy_, CURLOPT_URL, plan_.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are left to FollowRedirect, which checks scheme and origin before the next request
  // goes out.
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate names the host, in addition to the chain check above.
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // Without this libcurl does not call OnProgress, and with it would go the send and receive
  // limits and the abort during a transfer.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  // More than one scheme: libcurl waits for the server's challenge, also
  // with a user name written into the URL.
  curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM);
  if (plan_.hasCredentials) {
    curl_easy_setopt(easy_, CURLOPT_USERNAME, plan_.user.c_str());
    curl_easy_setopt(easy_, CURLOPT_PASSWORD, plan_.password.c_str());
  }
  ConfigureMethod();
  ConfigureProxy();
  ConfigureTimeouts();
  // The old list can go now: the handle is detached and the reset has dropped its pointer to the
  // list.
  curl_slist_free_all(headerList_);
  headerList_ = BuildHeaders();
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    *failure = DescribeFailure({CURLE_OUT_OF_MEMORY});
    return false;
  }
  attached_ = true;
  return true;
}

void HttpTransfer::ConfigureMethod() {
  const std::string& verb = plan_.verb;
  // A GET with a body goes on to the general case below, where CUSTOMREQUEST restores its verb.
  if (verb == "GET" && !plan_.hasBody) {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (verb == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    return;
  }
  // Every other verb carries its body, maybe empty (Content-Length: 0).
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(plan_.body.size()));
  // libcurl keeps the pointer and does not copy the body, so plan_.body must live until the
  // transfer ends. The size set before it lets the body hold NUL bytes.
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, plan_.body.data());
  // POSTFIELDS makes the request a POST; other verbs need their name put in its place.
  if (verb != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, verb.c_str());
}

void HttpTransfer::ConfigureProxy() {
  // An empty proxy also keeps libcurl from reading the environment's.
  std::string server = proxy_.server.empty() ? "" : "http://" + proxy_.server;
  curl_easy_setopt(easy_, CURLOPT_PROXY, server.c_str());
  if (server.empty()) return;
  std::string bypass = proxy_.bypass;
  // The bypass list uses semicolons and libcurl expects commas: "a;b" becomes "a,b".
  std::replace(bypass.begin(), bypass.end(), ';', ',');
  curl_easy_setopt(easy_, CURLOPT_NOPROXY, bypass.c_str());
  // Otherwise the proxy's answer to CONNECT would reach OnHeader and be taken for a response of
  // the server.
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (proxy_.user.empty() && proxy_.password.empty()) return;
  curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, proxy_.user.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, proxy_.password.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM);
}

void HttpTransfer::ConfigureTimeouts() {
  // libcurl bounds resolving and connecting together.
  long connect = timeouts_.resolve > 0 && timeouts_.connect > 0 ? timeouts_.resolve + timeouts_.connect
                                                                 : std::max(timeouts_.resolve, timeouts_.connect);
  // Example: resolve 5000 and connect 60000 give 65000; with one of them 0 the other counts alone;
  // with both 0 Limit gives a day.
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, Limit(connect));
}

// The caller owns the list; Configure keeps it in headerList_ until the next setup or the
// destructor.
curl_slist* HttpTransfer::BuildHeaders() const {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
  };
  // "Name;" is libcurl's form of a field with an empty value.
  for (const HttpHeader& h : plan_.headers) add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  // "Name:" removes a field libcurl would add of its own.
  for (const char* own : {"Accept", "Content-Type", "Expect"}) {
    // For a request with a body libcurl would add a form Content-Type, and for larger bodies an
    // Expect that waits for an interim answer. A field the plan sets itself is left alone.
    if (!HasHeader(plan_.headers, own)) add(std::string(own) + ":");
  }
  return list;
}

// A negative time means no deadline; 0 makes one step without waiting. Returns true once the
// transfer is no longer running, whether it succeeded or failed.
bool HttpTransfer::Drive(long millis) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(millis, 0L));
  while (state_ == State::kRunning) {
    long wait = 1000;
    if (millis >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      // Waits are cut into slices of at most a second: with 2500 ms left the slice is 1000, with
      // 300 left it is 300, and past the deadline it is 0.
      wait = std::clamp<long>(static_cast<long>(left), 0, 1000);
    }
    Step(wait);
    if (millis >= 0 && Clock::now() >= end) break;
  }
  return state_ != State::kRunning;
}

void HttpTransfer::Step(long waitMillis) {
  int running = 0;
  curl_multi_perform(multi_, &running);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    // The result is copied out before Finish runs, because detaching the handle invalidates the
    // message. Returning at once matters too, as Finish may have attached the handle again for a
    // redirect.
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) return Finish(message->data.result);
  }
  // Checked after the messages, so a transfer that has just completed counts as completed. This
  // covers an abort that no callback has acted on yet.
  if (abortRequested_) return Fail(Aborted());
  // Unlike curl_multi_wait, this sleeps even with no sockets to watch, and RequestAbort can wake
  // it.
  if (waitMillis > 0) curl_multi_poll(multi_, nullptr, 0, static_cast<int>(waitMillis), nullptr);
}

void HttpTransfer::Finish(int curlCode) {
  if (curlCode != CURLE_OK) {
    TransferFacts facts{curlCode, stop_};
    curl_off_t lookup = 0, connect = 0;
    // The facts are read before Fail detaches the handle. A time above 0 means that the step was
    // completed.
    curl_easy_getinfo(easy_, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
    curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connect);
    curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &facts.verifyResult);
    facts.resolved = lookup > 0;
    facts.connected = connect > 0;
    return Fail(DescribeFailure(facts));
  }
  HttpFailure failure;
  if (!FollowRedirect(&failure)) return Fail(failure);
  // FollowRedirect detaches the handle, and Configure attaches it again for a further request.
  // Still detached here means this response was the final one.
  if (state_ == State::kRunning && !attached_) state_ = State::kDone;
}

void HttpTransfer::Fail(HttpFailure failure) {
  // Cancel turns a running state into idle, so the failed state has to be set after it.
  Cancel();
  failure_ = std::move(failure);
  state_ = State::kFailed;
}

// May be called repeatedly. A done or failed state is left as it is, so the outcome stays
// readable.
void HttpTransfer::Cancel() {
  if (attached_) curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
  if (state_ == State::kRunning) state_ = State::kIdle;
}

// Sets the flag and ends a waiting poll; the transfer itself is stopped by the next callback or
// Step that sees the flag.
void HttpTransfer::RequestAbort() {
  abortRequested_ = true;
  if (multi_) curl_multi_wakeup(multi_);
}

size_t HttpTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<HttpTransfer*>(self);
  transfer->Touch();
  transfer->response_.AddHeaderLine(std::string_view(data, size * count));
  // A body announced above the limit fails before a byte of it is kept.
  if (transfer->response_.AnnouncedLength() > kMaxBodyBytes) {
    transfer->stop_ = StopReason::kBodyTooLarge;
    // Taking fewer bytes than offered makes libcurl end the transfer with an error; stop_ then
    // supplies the real reason.
    return 0;
  }
  return size * count;
}

size_t HttpTransfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<HttpTransfer*>(self);
  transfer->Touch();
  if (transfer->abortRequested_) {
    transfer->stop_ = StopReason::kAborted;
    return 0;
  }
  // Counting is needed besides the check in OnHeader, since a chunked body announces no length.
  if (!transfer->response_.AddBody(data, size * count, kMaxBodyBytes)) {
    transfer->stop_ = StopReason::kBodyTooLarge;
    return 0;
  }
  return size * count;
}

int HttpTransfer::OnProgress(void* self, long long, long long, long long ultotal, long long ulnow) {
  return static_cast<HttpTransfer*>(self)->Progress(ultotal, ulnow);
}

int HttpTransfer::Progress(long long ultotal, long long ulnow) {
  if (abortRequested_) {
    stop_ = StopReason::kAborted;
    return 1;
  }
  // A change in the bytes sent counts as activity, so the send limit bounds a stall and not the
  // whole upload.
  if (ulnow != lastUp_) {
    lastUp_ = ulnow;
    Touch();
  }
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer == 0) {
    Touch();  // still resolving or connecting: the connect limit holds
    return 0;
  }
  // Without a request body both numbers are 0, so the receive limit applies from the start.
  bool sending = ulnow < ultotal;
  long limit = sending ? timeouts_.send : timeouts_.receive;
  auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity_).count();
  // Example: with a receive limit of 30000, a pause of 29999 ms goes on and one of 30000 stops the
  // transfer. A limit of 0 or less means none.
  if (limit <= 0 || idle < limit) return 0;
  stop_ = sending ? StopReason::kSendTimeout : StopReason::kReceiveTimeout;
  return 1;
}

}  // namespace qp::http
