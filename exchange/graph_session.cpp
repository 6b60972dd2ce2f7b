/*
 * Carries out Graph requests on one kept request object: Run prepares it, sends asynchronously,
 * waits in short rounds that let the host's events fire, then checks the status and reads the
 * answer. COM results pass through Ok, whose failure path also drops the object, so the next
 * request makes a new one. An HTTP error status keeps the object and only records the error.
 * Connect sets the base URL that callers build their URLs on, so it has to run before them.
 */
#include "exchange/graph_session.h"

#include <cstdlib>
#include <exception>
#include <strings.h>

#include "base/byte_variant.h"
#include "base/format_string.h"
#include "exchange/com_failure.h"
#include "exchange/com_text.h"
#include "exchange/graph_escape.h"
#include "exchange/xml_http_maker.h"

namespace qp::exchange {
namespace {

constexpr char kCreateFailed[] =
    "Failed to create XML HTTP Object, please make sure you install MSXML 3.0 on your machine.\r\n";
constexpr char kNoResponse[] = "Unknown exception (server no response).";
constexpr LONG kMinStep = 1024;
constexpr LONG kMaxStep = 409600;
constexpr LONG kAuthBearer = 3;
constexpr LONG kHttpProxy = 2;

}  // namespace

std::string BuildGraphBaseUrl(IMailServer* server) {
  std::string mailbox = SettingText(server, &IMailServer::get_Alias);
  if (mailbox.empty()) mailbox = SettingText(server, &IMailServer::get_User);
  mailbox = GraphPercentEncode(mailbox);
  std::string host = SettingText(server, &IMailServer::get_Server);
  std::string users = std::string(kGraphServiceRoot) + "/v1.0/users/";
  if (host.empty() || strcasecmp(host.c_str(), users.c_str()) == 0) return users + mailbox + "/";
  if (host.find('/') == std::string::npos) host += "/v1.0/users/" + mailbox + "/";
  if (strncasecmp(host.c_str(), "http", 4) != 0) host = "https://" + host;
  return host;
}

// request_ is null after this, so a caller has to return without using it again.
void GraphSession::Fail(const std::string& text) {
  client_.SetError("500", 0, text, true);
  request_.Reset();
}

// A failed call on the request object: server code "500" and its words.
bool GraphSession::Ok(HRESULT hr) {
  if (SUCCEEDED(hr)) return true;
  std::string description = TakeErrorDescription();
  Fail("500 " + (description.empty() ? std::string(kNoResponse) : description));
  return false;
}

// A handler's cancel leaves the session (and the client) disconnected.
bool GraphSession::Cancelled() {
  connected_ = false;
  client_.SetConnected(false);
  return false;
}

bool GraphSession::SetProxy(IMailServer* server) {
  std::string host = SettingText(server, &IMailServer::get_SocksProxyServer);
  // Having no HTTP proxy to set is a success, and the request goes on.
  if (host.empty() || SettingNumber(server, &IMailServer::get_ProxyProtocol) != kHttpProxy) return true;
  Variant proxy = Variant::Text(host + ":" + std::to_string(SettingNumber(server, &IMailServer::get_SocksProxyPort)));
  Variant bypass;
  if (!Ok(request_->setProxy(SXH_PROXY_SET_PROXY, proxy.get(), bypass.get()))) return false;
  std::string user = SettingText(server, &IMailServer::get_SocksProxyUser);
  std::string password = SettingText(server, &IMailServer::get_SocksProxyPassword);
  // Credentials are set only when both parts are present; a user without a password leaves the
  // proxy without a login.
  if (user.empty() || password.empty()) return true;
  return Ok(request_->setProxyCredentials(Bstr(user).get(), Bstr(password).get()));
}

bool GraphSession::OpenRequest(IMailServer* server, const GraphCall& call) {
  LONG authType = SettingNumber(server, &IMailServer::get_AuthType);
  std::string password = SettingText(server, &IMailServer::get_Password);
  // Asynchronous, because WaitResponse polls the request and fires events while it runs; a
  // synchronous send would block until the answer came.
  Variant async = Variant::Bool(true);
  // A bearer token goes as a header, never as the object's login.
  Variant user = authType == kAuthBearer ? Variant() : Variant::Text(SettingText(server, &IMailServer::get_User));
  Variant login = authType == kAuthBearer ? Variant() : Variant::Text(password);
  if (!Ok(request_->open(Bstr(call.method).get(), Bstr(call.url).get(), async.get(), user.get(), login.get())))
    return false;
  // With bearer authentication the Password setting holds the token itself. The header can be set
  // only once the object is open.
  return authType != kAuthBearer ||
         Ok(request_->setRequestHeader(Bstr("Authorization").get(), Bstr("Bearer " + password).get()));
}

bool GraphSession::CreateRequest(const GraphCall& call) {
  IMailServer* server = client_.Server();
  if (!request_) request_ = MakeServerXmlHttp();
  if (!request_) {
    client_.SetError("500", 0, kCreateFailed, true);
    return false;
  }
  // One limit serves the resolve, connect, send and receive phases alike: a timeout of 30 becomes
  // 30000 milliseconds for each.
  LONG millis = client_.HttpTimeout() * 1000;
  if (!Ok(request_->setTimeouts(millis, millis, millis, millis)) || !SetProxy(server) || !OpenRequest(server, call))
    return false;
  client_.RecordText("Create request: " + call.url + "\r\n");
  return true;
}

// An empty contentType sends no Content-Type header; the pointer itself must not be null, as its
// first character is read.
bool GraphSession::SendBody(const GraphCall& call) {
  if (call.contentType[0] && !Ok(request_->setRequestHeader(Bstr("Content-Type").get(), Bstr(call.contentType).get())))
    return false;
  // Stays an empty variant for a null or zero-length body, so send gets no payload.
  Variant body;
  if (call.body && !call.body->empty())
    BytesToVariant(call.body->data(), static_cast<LONG>(call.body->size()), &body.get());
  return Ok(request_->send(body.get()));
}

// With a message, its size replaces the given total. The step is a thirtieth of the total, kept
// within 1024 to 409600: a total of 300000 steps by 10000, 3000 by 1024 rather than 100, and
// 30000000 by 409600 rather than 1000000. The first event reports position 0.
bool GraphSession::BeginProgress(IMailInfo* info, LONG total) {
  if (info) info->get_Size(&total);
  progressTotal_ = total;
  progressPos_ = 0;
  LONG step = total / 30;
  progressStep_ = step > kMaxStep ? kMaxStep : step < kMinStep ? kMinStep : step;
  return NotifyProgress(info);
}

// A null info selects the upload event, a message the download event. The position is an estimate
// that moves one step for each call, not a count of bytes transferred.
bool GraphSession::NotifyProgress(IMailInfo* info) {
  bool cancelled = info ? client_.ReceivingDataStreamCancelled(info, progressPos_, progressTotal_)
                        : client_.SendingDataStreamCancelled(progressPos_, progressTotal_);
  if (cancelled) return Cancelled();
  // The position stays below the total until the transfer is done: with a total of 3000 and a step
  // of 1024 the events report 0, 1024, 2048 and then 2048 again. Only NotifyProgressDone reports
  // 3000.
  if (progressPos_ + progressStep_ < progressTotal_) progressPos_ += progressStep_;
  return true;
}

bool GraphSession::NotifyProgressDone(IMailInfo* info) {
  progressPos_ = progressTotal_;
  bool cancelled = info ? client_.ReceivingDataStreamCancelled(info, progressPos_, progressTotal_)
                        : client_.SendingDataStreamCancelled(progressPos_, progressTotal_);
  return cancelled ? Cancelled() : true;
}

// Returns 0 when a call on the object failed. Whenever the result is outside 200 to 299 the error
// is already recorded, so the caller only has to return false.
LONG GraphSession::CheckStatus() {
  LONG status = 0;
  if (!Ok(request_->get_status(&status))) return 0;
  if (status >= 200 && status <= 299) return status;
  Bstr reason;
  Bstr body;
  if (FAILED(request_->get_statusText(reason.put())) || FAILED(request_->get_responseText(body.put()))) {
    Ok(E_FAIL);
    return 0;
  }
  // The server's own explanation follows the status line, as in "404 Not Found; " and then the
  // body.
  std::string text = std::to_string(status) + " " + (reason.Utf8().empty() ? "Unkown error" : reason.Utf8()) + ";";
  if (!body.Utf8().empty()) text += " " + body.Utf8();
  client_.SetError(std::to_string(status).c_str(), 0, text, true);
  return status;
}

bool GraphSession::ReadAnswer(const GraphCall& call, std::string* answer) {
  if (!call.rawBytes) {
    Bstr text;
    if (!Ok(request_->get_responseText(text.put()))) return false;
    *answer = text.Utf8();
    return true;
  }
  // The message exactly as sent: decoding it as text would change 8-bit bytes.
  Variant body;
  if (!Ok(request_->get_responseBody(&body.get()))) return false;
  BYTE* bytes = nullptr;
  DWORD count = 0;
  // A 2xx answer without a body leaves *answer empty, as Run cleared it, and still counts as
  // success.
  if (V_VT(&body.get()) != VT_EMPTY && VariantToBytes(&body.get(), &bytes, &count))
    answer->assign(reinterpret_cast<const char*>(bytes), count);
  // The buffer belongs to this method once converted; freeing the null pointer of the skipped case
  // does nothing.
  std::free(bytes);
  return true;
}

bool GraphSession::WaitResponse(const GraphCall& call, std::string* answer) {
  // Null for an upload even if the call names a message, since the progress methods choose their
  // event by it.
  IMailInfo* info = call.progress == GraphProgress::kReceive ? call.info : nullptr;
  for (;;) {
    LONG state = 0;
    if (!Ok(request_->get_readyState(&state))) return false;
    if (state == kXmlHttpCompleted) break;
    Variant seconds = Variant::Long(1);
    VARIANT_BOOL done = VARIANT_FALSE;
    // A wait that runs out after its second is no failure: done is not looked at, and the ready
    // state read at the top of the loop decides whether to go on.
    if (!Ok(request_->waitForResponse(seconds.get(), &done))) return false;
    if (client_.IdleCancelled()) {
      // Ends the outstanding request before the session is marked disconnected, so the kept object
      // is not left with a transfer running.
      request_->abort();
      return Cancelled();
    }
    if (call.progress != GraphProgress::kNone && !NotifyProgress(info)) return false;
  }
  if (call.progress != GraphProgress::kNone && !NotifyProgressDone(info)) return false;
  LONG status = CheckStatus();
  if (status < 200 || status > 299) return false;
  client_.RecordText("Response is received successfully.\r\n");
  return ReadAnswer(call, answer);
}

// Upload progress begins before the body is sent, download progress after it. Exceptions derived
// from std::exception become an error record here and do not reach the caller.
bool GraphSession::Run(const GraphCall& call, std::string* answer) {
  answer->clear();
  try {
    if (!CreateRequest(call)) return false;
    LONG sending = static_cast<LONG>(call.body ? call.body->size() : 0);
    if (call.progress == GraphProgress::kSend && !BeginProgress(nullptr, sending)) return false;
    if (!SendBody(call)) return false;
    if (call.progress == GraphProgress::kReceive && !BeginProgress(call.info, 0)) return false;
    return WaitResponse(call, answer);
  } catch (const std::exception& e) {
    Fail(std::string("500 ") + e.what());
    return false;
  }
}

// Starts from a new request object, so nothing set on the previous one carries over. The connected
// state is set before the two events fire, and a cancel in either of them takes it back in both
// the session and the client.
bool GraphSession::Connect() {
  request_.Reset();
  connected_ = false;
  baseUrl_ = BuildGraphBaseUrl(client_.Server());
  GraphCall probe;
  probe.url = baseUrl_ + "mailFolders/inbox";
  std::string answer;
  connected_ = Run(probe, &answer);
  if (!connected_) return false;
  client_.SetConnected(true);
  if (client_.ConnectedCancelled() || client_.AuthorizedCancelled()) return Cancelled();
  return true;
}

// The base URL and the selected folder are kept, and the client's own connected flag is not
// changed here.
void GraphSession::Close() {
  request_.Reset();
  connected_ = false;
}

}  // namespace qp::exchange
