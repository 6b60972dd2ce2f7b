/*
 * Runs one POST on the session's kept XMLHTTP object in four stages: get the object, open and
 * send, wait, read the answer. A stage that returns false ends the run. The object survives from
 * one request to the next, so a failed call on it drops it and the next run makes a new one with
 * its proxy set up. Only a single run may use the object at a time. Between the one-second waits
 * PumpHttpEvents gets its turn and can end the run.
 */
#include "exchange/ews_sender.h"

#include <exception>

#include "base/byte_variant.h"
#include "base/format_string.h"
#include "exchange/com_failure.h"
#include "exchange/com_text.h"
#include "exchange/http_event_pump.h"
#include "exchange/xml_http_maker.h"

namespace qp::exchange {
namespace {

using client::HttpSession;
using frame::ComPtr;

constexpr char kCreateFailed[] =
    "Failed to create XML HTTP Object, please make sure you install MSXML 3.0 on your machine.\r\n";
constexpr char kNoResponse[] = "500 Unknown exception (server no response).";
constexpr char kTimedOut[] =
    "A connection attempt failed because the connected party did not properly respond after a period of time.";
constexpr LONG kMinStep = 1024;
constexpr LONG kMaxStep = 409600;

// One request through the sender; every failure is recorded where it
// happens and ends the run with false.
class EwsPostRun {
 public:
  EwsPostRun(HttpSession& session, const EwsPostRequest& request, std::string* answer)
      : s_(session), r_(request), answer_(*answer) {}

  bool Run();

 private:
  bool Ok(HRESULT hr);
  bool KeepRequestObject();
  // The wait was stopped: the request is aborted and the object let go.
  bool Stopped();
  bool SetProxy(IMailServer* server);
  void RecordRequest();
  bool OpenAndSend();
  bool SetHeaders(LONG authType, const std::string& password);
  bool Wait();
  bool Complete();
  bool StatusFailure(LONG status);
  void Record(const std::string& text) { s_.RecordText(text); }

  HttpSession& s_;
  const EwsPostRequest& r_;
  std::string& answer_;
  // A second reference, so resetting the session's kept object does not destroy it while this run
  // is still inside a call on it.
  ComPtr<IServerXMLHTTPRequest2> request_;
  // True only when this run made the object; the proxy login is read and sent just in that case.
  bool made_ = false;
  std::string proxyUser_;
  std::string proxyPassword_;
};

// A failed call on the request object: the exception rule.
bool EwsPostRun::Ok(HRESULT hr) {
  if (SUCCEEDED(hr)) return true;
  ReportComFailure(s_, TakeErrorDescription(), kNoResponse, true);
  s_.KeptRequest().Reset();
  return false;
}

bool EwsPostRun::KeepRequestObject() {
  ComPtr<IServerXMLHTTPRequest2>& kept = s_.KeptRequest();
  int64_t now = s_.NowSeconds();
  // The age counts from the stamp, which moves here only on expiry and not on each use. With a
  // timeout of 90 seconds and a stamp 91 seconds old, the object is replaced even if it served a
  // request a moment ago.
  if (now - s_.KeptRequestStamp() > s_.HttpTimeout()) {
    kept.Reset();
    s_.KeptRequestStamp() = now;
  }
  if (!kept) {
    kept = MakeServerXmlHttp();
    made_ = static_cast<bool>(kept);
    // The proxy is set once per object, before request_ is filled, so SetProxy works on the kept
    // reference.
    if (made_ && s_.Server() && !SetProxy(s_.Server())) return false;
  }
  if (!kept) {
    std::string text = s_.LastErrorDescription() + kCreateFailed;
    s_.SetError("500", 0, text, false);
    Record(text);
    return false;
  }
  request_ = kept;
  return true;
}

bool EwsPostRun::SetProxy(IMailServer* server) {
  constexpr LONG kHttpProxy = 2;
  std::string host = SettingText(server, &IMailServer::get_SocksProxyServer);
  // Only protocol 2 with a host sets a proxy, written as host:port, for example proxy:8080. The
  // login is read in either case, and SetHeaders sends it when both parts are present.
  if (!host.empty() && SettingNumber(server, &IMailServer::get_ProxyProtocol) == kHttpProxy) {
    Variant proxy = Variant::Text(host + ":" + std::to_string(SettingNumber(server, &IMailServer::get_SocksProxyPort)));
    Variant bypass;
    if (!Ok(s_.KeptRequest()->setProxy(SXH_PROXY_SET_PROXY, proxy.get(), bypass.get()))) return false;
  }
  proxyUser_ = SettingText(server, &IMailServer::get_SocksProxyUser);
  proxyPassword_ = SettingText(server, &IMailServer::get_SocksProxyPassword);
  return true;
}

void EwsPostRun::RecordRequest() {
  s_.AppendToConversation(r_.url + "\r\n");
  // While a new-mail wait runs, just the address goes to the conversation, so repeated polls do
  // not fill the transcript with request texts.
  if (s_.Waiting()) return;
  Record("Post Data to Exchange Web Service ...\r\n");
  if (r_.flags & kHttpUpload) {
    Record(FormatString("[DATA Steam %d] Sent\r\n", static_cast<int>(r_.body.size())));
  } else {
    Record(r_.body + "\r\n");
  }
}

// Must follow open, since the object accepts request headers only on an opened request.
bool EwsPostRun::SetHeaders(LONG authType, const std::string& password) {
  if (authType == 3 && !Ok(request_->setRequestHeader(Bstr("Authorization").get(), Bstr("Bearer " + password).get())))
    return false;
  if (made_ && !proxyUser_.empty() && !proxyPassword_.empty() &&
      !Ok(request_->setProxyCredentials(Bstr(proxyUser_).get(), Bstr(proxyPassword_).get())))
    return false;
  return r_.anchor.empty() || Ok(request_->setRequestHeader(Bstr("X-AnchorMailbox").get(), Bstr(r_.anchor).get()));
}

bool EwsPostRun::OpenAndSend() {
  IMailServer* server = s_.Server();
  LONG authType = SettingNumber(server, &IMailServer::get_AuthType);
  std::string user = SettingText(server, &IMailServer::get_User);
  std::string password = SettingText(server, &IMailServer::get_Password);
  RecordRequest();
  LONG millis = s_.HttpTimeout() * 1000;
  if (!Ok(request_->setTimeouts(millis, millis, millis, millis))) return false;
  // OAuth sends the token as a header, never as the object's login.
  Variant async = Variant::Bool(true);
  Variant userArg = authType == 3 ? Variant() : Variant::Text(user);
  Variant passwordArg = authType == 3 ? Variant() : Variant::Text(password);
  if (!Ok(request_->open(Bstr("POST").get(), Bstr(r_.url).get(), async.get(), userArg.get(), passwordArg.get())) ||
      !Ok(request_->setRequestHeader(Bstr("Content-Type").get(), Bstr("text/xml").get())) ||
      !SetHeaders(authType, password))
    return false;
  answer_.clear();
  Variant body;
  // The body is handed over as bytes rather than as a string, so the object does not re-encode the
  // UTF-8 text.
  BytesToVariant(r_.body.data(), static_cast<LONG>(r_.body.size()), &body.get());
  if (!Ok(request_->send(body.get()))) return false;
  s_.AppendToConversation("DATA sent\r\n");
  s_.AppendToLog("DATA sent, waiting response\r\n");
  return true;
}

bool EwsPostRun::Wait() {
  LONG total = 0;
  if (r_.flags & kHttpUpload) total = static_cast<LONG>(r_.body.size());
  if ((r_.flags & kHttpDownload) && r_.info) r_.info->get_Size(&total);
  if (!PumpHttpEvents(s_, r_.flags, 0, total, r_.info)) return false;
  // Progress is estimated by time, as no byte counts are read: a twentieth of the total per wait,
  // held between 1024 and 409600. A total of 100000 gives steps of 5000 that end at 95000, never
  // claiming completion; 10000 would give 500 and is raised to 1024; with a total of 0 the
  // position stays 0 and no progress flag is sent.
  LONG step = total / 20;
  step = step < kMinStep ? kMinStep : step > kMaxStep ? kMaxStep : step;
  LONG position = 0;
  int progress = (r_.flags & kHttpDownload) ? kHttpDownload : (r_.flags & kHttpUpload);
  for (;;) {
    LONG state = 0;
    if (!Ok(request_->get_readyState(&state))) return false;
    // Completion is tested before the stop flag, so an answer already in is kept even when a stop
    // has arrived.
    if (state == kXmlHttpCompleted) return true;
    if (r_.stop && r_.stop->load()) return Stopped();
    Variant seconds = Variant::Long(1);
    VARIANT_BOOL done = VARIANT_FALSE;
    if (!Ok(request_->waitForResponse(seconds.get(), &done))) return false;
    int flags = 0;
    if (position < total - step) {
      position += step;
      flags = progress;
    }
    if (!PumpHttpEvents(s_, flags, position, total, r_.info)) return false;
  }
}

bool EwsPostRun::Stopped() {
  request_->abort();
  s_.KeptRequest().Reset();
  s_.SetError(nullptr, 0, "The wait for new mail was ended.\r\n", false);
  return false;
}

bool EwsPostRun::Complete() {
  LONG status = 0;
  // An unreadable status becomes 0 and so takes the failure path, with the text "0 Server Error"
  // when there is no status text either.
  if (FAILED(request_->get_status(&status))) status = 0;
  if (!s_.Waiting()) Record(FormatString("Server Status: %d\r\n", static_cast<int>(status)));
  if (status < 200 || status > 299) return StatusFailure(status);
  Bstr text;
  if (FAILED(request_->get_responseText(text.put()))) text.put();
  answer_ = text.Utf8();
  if (s_.Waiting()) return true;
  if ((r_.flags & kHttpDownload) || r_.answerBySize) {
    Record(FormatString("[DATA Steam %d] Received\r\n", static_cast<int>(answer_.size())));
  } else {
    Record(answer_ + "\r\n");
  }
  return true;
}

bool EwsPostRun::StatusFailure(LONG status) {
  Bstr statusText;
  if (FAILED(request_->get_statusText(statusText.put()))) statusText.put();
  std::string reason = statusText.Utf8();
  // Status 503 with reason Busy and body x yields "503 Busy", a line end, then "; x". The body is
  // added only when it is not empty.
  std::string text = FormatString("%d %s\r\n", static_cast<int>(status), reason.empty() ? "Server Error" : reason.c_str());
  Bstr body;
  if (!Ok(request_->get_responseText(body.put()))) return false;
  std::string answer = body.Utf8();
  if (!answer.empty()) text += "; " + answer;
  s_.SetError(std::to_string(status).c_str(), 0, text, true);
  s_.KeptRequest().Reset();
  return false;
}

bool EwsPostRun::Run() {
  // A cancel returns false at once; request_ lets go of its own reference
  // and the kept object stays for the next request.
  return KeepRequestObject() && OpenAndSend() && Wait() && Complete();
}

}  // namespace

bool EwsPost(HttpSession& session, const EwsPostRequest& request, std::string* answer) {
  try {
    // A standard exception from whichever stage is reported as a timeout under 10060, and the kept
    // object goes because its state is unknown.
    return EwsPostRun(session, request, answer).Run();
  } catch (const std::exception&) {
    session.SetError("10060", 0, kTimedOut, false);
    session.KeptRequest().Reset();
    return false;
  }
}

}  // namespace qp::exchange
