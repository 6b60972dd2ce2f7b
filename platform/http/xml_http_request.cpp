/*
 * Runs one HTTP request at a time through phases: open checks and stores a plan, setRequestHeader
 * adds to it, send hands it to the transfer, and the response getters read the result. No thread
 * works in the background, so an asynchronous request moves on only while get_readyState or
 * waitForResponse drives it. The mutex guards the phase, the pending plan, the settings and the
 * transfer, and is held through a whole wait; abort is the one method that does not block on it.
 * Time-outs and proxy settings outlive a request and are handed over at each send.
 */
#include "platform/http/xml_http_request.h"

#include "platform/http/http_checks.h"
#include "platform/http/http_text.h"
#include "platform/http/xml_http_args.h"

namespace qp::http {

namespace {

HRESULT Refuse(const char* text) { return RaiseFailure(RefusedRequest(text)); }

bool IsCleanUrl(const std::string& url) {
  for (unsigned char c : url) {
    // The bytes are unsigned, so those of non-ASCII UTF-8 text (0x80 and up) pass; as signed chars
    // they would be negative and count as control characters.
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

HRESULT ReturnBstr(BSTR value, BSTR* out) {
  *out = value;
  return value ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT ServerXmlHttp::open(BSTR method, BSTR url, VARIANT async, VARIANT user, VARIANT password) {
  std::lock_guard<std::mutex> lock(mutex_);
  transfer_.Cancel();
  // Set before the checks, so a refused open leaves the object unsent: the earlier response can no
  // longer be read, and send is refused until an open succeeds.
  phase_ = Phase::kUnsent;
  aborted_ = false;
  HttpRequestPlan plan;
  plan.verb = Utf8FromBstr(method);
  plan.url = Utf8FromBstr(url);
  if (!IsToken(plan.verb)) return Refuse("The request method is not a valid HTTP method name.");
  if (!IsCleanUrl(plan.url)) return Refuse("The URL contains a blank, CR, LF, NUL or another control character.");
  if (!IsWebScheme(OriginOf(plan.url).scheme)) return Refuse("Only http and https URLs can be opened.");
  std::optional<bool> isAsync = AsyncArgument(async);
  std::optional<std::string> userText, passwordText;
  if (!isAsync || !TextArgument(user, &userText) || !TextArgument(password, &passwordText))
    return Refuse("An argument of open has the wrong type.");
  // A password without a user name is dropped; a user name without a password is sent with an
  // empty one.
  plan.hasCredentials = userText && !userText->empty();
  if (plan.hasCredentials) {
    plan.user = *userText;
    plan.password = passwordText.value_or("");
  }
  // Replaces the whole plan, so headers set for an earlier request do not carry over.
  pending_ = std::move(plan);
  async_ = *isAsync;
  phase_ = Phase::kOpened;
  return S_OK;
}

HRESULT ServerXmlHttp::setRequestHeader(BSTR header, BSTR value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (phase_ != Phase::kOpened) return RaiseFailure(NotReady("Request headers can be set only after open and before send."));
  HttpHeader field{Utf8FromBstr(header), Utf8FromBstr(value)};
  if (!IsToken(field.name)) return Refuse("The header name is not a valid HTTP field name.");
  if (HasLineBreakOrNul(field.value)) return Refuse("The header value contains CR, LF or NUL.");
  pending_.headers.push_back(std::move(field));
  return S_OK;
}

HRESULT ServerXmlHttp::send(VARIANT body) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (phase_ != Phase::kOpened) return RaiseFailure(NotReady("The request must be opened before it is sent."));
  // A refused body leaves the phase at opened, so the caller may send again with another one.
  if (!BodyArgument(body, &pending_.hasBody, &pending_.body))
    return Refuse("The request body must be a text or an array of bytes.");
  transfer_.SetTimeouts(timeouts_);
  transfer_.SetProxy(proxy_);
  HttpFailure failure;
  // The body is not copied again: the next request starts with open.
  if (!transfer_.Begin(std::move(pending_), &failure)) return RaiseFailure(failure);
  phase_ = Phase::kSent;
  // An asynchronous send returns here with the request only started. A synchronous one is driven
  // to its end, and a failed transfer becomes the result of send itself.
  if (async_) return S_OK;
  transfer_.Drive(-1);
  return Outcome();
}

HRESULT ServerXmlHttp::abort() {
  // This comes before the lock is tried, because the thread holding the mutex may be in a wait
  // without limit; the flag wakes it, whereas waiting for the mutex would block this call as long
  // as that one.
  transfer_.RequestAbort();
  // A call running on another thread sees the request and ends; otherwise
  // the request is dropped here.
  if (!mutex_.try_lock()) return S_OK;
  // Remembered only for a request that was sent, so that a later waitForResponse reports the abort
  // and not that nothing was sent.
  if (phase_ == Phase::kSent) aborted_ = true;
  transfer_.Cancel();
  phase_ = Phase::kUnsent;
  mutex_.unlock();
  return S_OK;
}

HRESULT ServerXmlHttp::get_readyState(LONG* state) {
  if (!state) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *state = phase_ == Phase::kOpened ? kXmlHttpLoaded : kXmlHttpUninitialized;
  if (phase_ != Phase::kSent) return S_OK;
  // A zero wait does the work that is ready now and returns, so a caller polling readyState also
  // moves the transfer on. Before send there is nothing to drive, and the phase alone gives the
  // answer.
  transfer_.Drive(0);
  HRESULT hr = Outcome();
  if (FAILED(hr)) return hr;
  bool complete = transfer_.state() == HttpTransfer::State::kDone;
  *state = complete ? kXmlHttpCompleted : transfer_.response().HasHead() ? kXmlHttpInteractive : kXmlHttpLoading;
  return S_OK;
}

HRESULT ServerXmlHttp::waitForResponse(VARIANT seconds, VARIANT_BOOL* done) {
  std::lock_guard<std::mutex> lock(mutex_);
  long millis = -1;
  if (!SecondsArgument(seconds, &millis)) return Refuse("The time-out of waitForResponse must be a number.");
  if (phase_ != Phase::kSent)
    return RaiseFailure(aborted_ ? Aborted() : NotReady("No request has been sent to wait for."));
  bool complete = transfer_.Drive(millis);
  // Drive also returns true for a transfer that failed, hence the second test. When the limit
  // passes first, done is VARIANT_FALSE and the result is S_OK: running out of time here is no
  // error, and the request can be waited for again.
  if (done) *done = complete && transfer_.state() == HttpTransfer::State::kDone ? VARIANT_TRUE : VARIANT_FALSE;
  return Outcome();
}

// Turns the transfer's state into a result: S_OK while it is idle, running or done, and the
// failure with its error info once it has failed.
HRESULT ServerXmlHttp::Outcome() {
  if (transfer_.state() != HttpTransfer::State::kFailed) return S_OK;
  HRESULT hr = RaiseFailure(transfer_.failure());
  // An abort from another thread ends as one on this thread does: unsent.
  if (hr == Aborted().code) {
    phase_ = Phase::kUnsent;
    aborted_ = true;
  }
  return hr;
}

// The gate of the response getters. It does not drive the transfer, so an asynchronous request
// must first be brought to its end by get_readyState or waitForResponse. A failed transfer reports
// its own failure again at each getter, not just "not ready".
HRESULT ServerXmlHttp::CheckResponse() {
  if (phase_ == Phase::kSent && transfer_.state() == HttpTransfer::State::kDone) return S_OK;
  if (phase_ == Phase::kSent && transfer_.state() == HttpTransfer::State::kFailed)
    return RaiseFailure(transfer_.failure());
  return RaiseFailure(NotReady("The response is not available: the request has not completed."));
}

HRESULT ServerXmlHttp::get_status(LONG* status) {
  if (!status) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *status = 0;
  HRESULT hr = CheckResponse();
  if (SUCCEEDED(hr)) *status = transfer_.response().status();
  return hr;
}

HRESULT ServerXmlHttp::get_statusText(BSTR* text) {
  if (!text) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *text = nullptr;
  HRESULT hr = CheckResponse();
  return FAILED(hr) ? hr : ReturnBstr(Latin1Bstr(transfer_.response().reason()), text);
}

HRESULT ServerXmlHttp::getAllResponseHeaders(BSTR* headers) {
  if (!headers) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *headers = nullptr;
  HRESULT hr = CheckResponse();
  return FAILED(hr) ? hr : ReturnBstr(Latin1Bstr(transfer_.response().HeaderBlock()), headers);
}

HRESULT ServerXmlHttp::get_responseText(BSTR* text) {
  if (!text) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *text = nullptr;
  HRESULT hr = CheckResponse();
  const HttpResponse& response = transfer_.response();
  // The body is decoded anew on each call and only after the check has passed; the stored bytes
  // stay raw for get_responseBody.
  return FAILED(hr) ? hr : ReturnBstr(DecodeBody(response.body(), response.Charset()), text);
}

HRESULT ServerXmlHttp::get_responseBody(VARIANT* body) {
  if (!body) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  VariantInit(body);
  HRESULT hr = CheckResponse();
  if (FAILED(hr)) return hr;
  const std::string& bytes = transfer_.response().body();
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) return E_OUTOFMEMORY;
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  // An empty body gives an array with no elements, not an empty VARIANT.
  if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(array);
  body->vt = VT_ARRAY | VT_UI1;
  body->parray = array;
  return S_OK;
}

HRESULT ServerXmlHttp::setTimeouts(LONG resolve, LONG connect, LONG send, LONG receive) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (LONG value : {resolve, connect, send, receive}) {
    if (value < -1) return Refuse("A time-out must be a number of milliseconds, 0 or -1 for no limit.");
  }
  // -1, like 0, means no limit.
  auto limit = [](LONG value) { return value < 0 ? 0L : static_cast<long>(value); };
  // The values take effect at the next send; a running transfer keeps its own copy. For example
  // (-1, 5000, 0, 30000) is stored as (0, 5000, 0, 30000).
  timeouts_ = {limit(resolve), limit(connect), limit(send), limit(receive)};
  return S_OK;
}

HRESULT ServerXmlHttp::setProxy(SXH_PROXY_SETTING setting, VARIANT server, VARIANT bypass) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (setting == SXH_PROXY_SET_DEFAULT || setting == SXH_PROXY_SET_DIRECT) {
    // An empty server name is what means "no proxy"; the bypass list and the credentials stay
    // stored. The environment's proxy is not used for the default setting either.
    proxy_.server.clear();
    return S_OK;
  }
  std::optional<std::string> name, names;
  if (setting != SXH_PROXY_SET_PROXY || !TextArgument(server, &name) || !TextArgument(bypass, &names) || !name ||
      name->empty())
    return Refuse("setProxy takes the setting 2 with a proxy server \"host:port\".");
  // Both texts are checked before either is stored, so a refused call leaves the earlier proxy in
  // force.
  if (HasLineBreakOrNul(*name) || (names && HasLineBreakOrNul(*names)))
    return Refuse("The proxy server or bypass list contains CR, LF or NUL.");
  proxy_.server = *name;
  proxy_.bypass = names.value_or("");
  return S_OK;
}

HRESULT ServerXmlHttp::setProxyCredentials(BSTR user, BSTR password) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Kept apart from the server name, so setProxy and this method may be called in either order
  // before send.
  proxy_.user = Utf8FromBstr(user);
  proxy_.password = Utf8FromBstr(password);
  return S_OK;
}

}  // namespace qp::http
