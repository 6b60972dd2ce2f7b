/*
 * Carries one WebDAV request from the origin check to the answer's bytes. Run chains the steps
 * with &&, so the first one to fail ends the request, having already left its error or a cancel in
 * the session. The request object is held twice, by the session's slot and by the run itself, so
 * the slot can be emptied while the run still uses the object. A standard exception from any step
 * is turned into a session error at the outer function.
 */
#include "exchange/webdav_sender.h"

#include <exception>

#include "base/byte_variant.h"
#include "base/format_string.h"
#include "exchange/com_failure.h"
#include "exchange/com_text.h"
#include "exchange/http_event_pump.h"
#include "exchange/webdav_answer_fields.h"
#include "exchange/webdav_request_steps.h"
#include "exchange/webdav_url.h"
#include "exchange/webdav_xml_http.h"

namespace qp::exchange {
namespace {

using client::HttpSession;
using frame::ComPtr;

constexpr char kUnknownError[] = "500 Unknown Error";
constexpr char kTimedOut[] =
    "A connection attempt failed because the connected party did not properly respond after a period of time.";
constexpr char kOffOrigin[] = "500 The URL is not on the mailbox's server; the request was not sent.\r\n";
constexpr LONG kMinStep = 1024;
constexpr LONG kMaxStep = 409600;

// Lives for a single request and keeps references to the caller's context, call and answer, so it
// must not outlast them; WebDavRequest uses it as a temporary.
class WebDavRun {
 public:
  WebDavRun(WebDavContext& dav, const WebDavCall& call, std::string* answer)
      : dav_(dav), s_(dav.session), c_(call), answer_(*answer) {}

  bool Run();

 private:
  bool Ok(HRESULT hr);
  bool OnOrigin();
  bool MakeRequestObject();
  void RecordRequest();
  bool Header(const char* name, const std::string& value);
  bool OpenAndSend();
  bool SetHeaders();
  bool Wait();
  bool Complete();
  bool StatusFailure(LONG status);
  void Record(const std::string& text) { s_.RecordText(text); }

  WebDavContext& dav_;
  HttpSession& s_;
  const WebDavCall& c_;
  std::string& answer_;
  ComPtr<IServerXMLHTTPRequest2> request_;
};

// A failed call on the request object: the exception rule.
bool WebDavRun::Ok(HRESULT hr) {
  if (SUCCEEDED(hr)) return true;
  ReportComFailure(s_, TakeErrorDescription(), kUnknownError, false);
  // Empties the client's slot after a failed call. The object itself stays alive through request_
  // until this run is destroyed.
  s_.KeptRequest().Reset();
  return false;
}

// Hrefs come from the server's answers; the credentials and the cookies
// go only where the mailbox is.
bool WebDavRun::OnOrigin() {
  std::string mailbox = WebDavBaseUrl(s_.Server());
  // A destination is held to the same origin as the URL; a null one has nothing to check.
  if (OnMailboxOrigin(c_.url, mailbox) && (!c_.destination || OnMailboxOrigin(*c_.destination, mailbox)))
    return true;
  s_.SetError("500", 0, kOffOrigin, true);
  return false;
}

bool WebDavRun::MakeRequestObject() {
  ComPtr<IServerXMLHTTPRequest2>& kept = s_.KeptRequest();
  // The previous request is let go before a new object is made, so a failed creation leaves the
  // slot empty and not filled with an old request.
  kept.Reset();
  kept = MakeWebDavXmlHttp();
  if (!kept) {
    std::string text = s_.LastErrorDescription() + kWebDavCreateFailed;
    s_.SetError("500", 0, text, false);
    Record(text);
    return false;
  }
  request_ = kept;
  return true;
}

void WebDavRun::RecordRequest() {
  // While the session is waiting for new mail, neither URL nor body is recorded; Complete makes
  // the same test for the answer.
  if (s_.Waiting()) return;
  s_.AppendToConversation(c_.url + "\r\n");
  Record("Post Data to Exchange WebDAV ...\r\n");
  // An upload is recorded by its size, not its content: a body of 5 bytes gives "[DATA Steam 5]
  // Sent".
  if (c_.flags & kHttpUpload) {
    Record(FormatString("[DATA Steam %d] Sent\r\n", c_.body ? static_cast<int>(c_.body->size()) : 0));
  } else {
    Record((c_.body ? *c_.body : std::string()) + "\r\n");
  }
}

bool WebDavRun::Header(const char* name, const std::string& value) {
  return Ok(request_->setRequestHeader(Bstr(name).get(), Bstr(value).get()));
}

bool WebDavRun::SetHeaders() {
  if (c_.contentType && *c_.contentType && !Header("Content-Type", c_.contentType)) return false;
  // "Translate: f" asks the server for the stored source of the item instead of a rendered page.
  if (!Header("Translate", "f")) return false;
  for (const std::string& cookie : dav_.cookies)
    if (!Header("Cookie", cookie)) return false;
  if (c_.destination && !Header("Destination", *c_.destination)) return false;
  for (const WebDavField& field : ReadHeaderItems(c_.extra))
    if (!Header(field.name.c_str(), field.value)) return false;
  return true;
}

bool WebDavRun::OpenAndSend() {
  std::string user = SettingText(s_.Server(), &IMailServer::get_User);
  std::string password = SettingText(s_.Server(), &IMailServer::get_Password);
  // Recorded ahead of the open, so the conversation shows the request even when opening it fails.
  // The login read above is not part of that record.
  RecordRequest();
  // The order is fixed by the request object: header fields can be set only after open and before
  // send.
  if (!Ok(OpenWithLogin(request_.get(), c_.verb, c_.url, user, password)) || !SetHeaders())
    return false;
  Variant body;
  if (c_.body && !BytesToVariant(c_.body->data(), static_cast<LONG>(c_.body->size()), &body.get()))
    BytesToVariant("", 0, &body.get());
  return Ok(request_->send(body.get()));
}

bool WebDavRun::Wait() {
  LONG total = 0;
  if ((c_.flags & kHttpUpload) && c_.body) total = static_cast<LONG>(c_.body->size());
  // Read after the upload's size, so a message's Size replaces it if both flags are set.
  if ((c_.flags & kHttpDownload) && c_.info) c_.info->get_Size(&total);
  // One event pass runs before the first wait, so a cancel can end the request even if the answer
  // would arrive at once.
  if (!PumpHttpEvents(s_, c_.flags, 0, total, c_.info)) return false;
  LONG step = total / 20;
  // A twentieth of the total, held between the two limits: 100000 gives 5000, 10000 gives 500 and
  // is raised to 1024, 10000000 gives 500000 and is lowered to 409600.
  step = step < kMinStep ? kMinStep : step > kMaxStep ? kMaxStep : step;
  LONG position = 0;
  int progress = ((c_.flags & kHttpDownload) && c_.info) ? kHttpDownload : (c_.flags & kHttpUpload);
  for (;;) {
    bool completed = false;
    if (!Ok(WaitOneSecond(request_.get(), &completed))) return false;
    if (completed) return true;
    int flags = 0;
    // The position is an estimate that moves one step per pass, not a count of bytes transferred,
    // and it stays below the total. With a total of 100000 and a step of 5000 it runs up to 95000;
    // later passes still pump events but carry no progress flag.
    if (position + step < total) {
      position += step;
      flags = progress;
    }
    if (!PumpHttpEvents(s_, flags, position, total, c_.info)) return false;
  }
}

bool WebDavRun::Complete() {
  LONG status = 0;
  // A status that cannot be read becomes 0, which lies outside 200 to 299 and therefore ends in
  // StatusFailure.
  if (FAILED(request_->get_status(&status))) status = 0;
  // Gathered before the status is judged, so the collection is filled for a refused request as
  // well.
  if (c_.answerFields) AddAnswerFields(request_.get(), status, c_.answerFields);
  if (!s_.Waiting()) s_.AppendToConversation(FormatString("Server Status: %d\r\n", static_cast<int>(status)));
  if (status < 200 || status > 299) return StatusFailure(status);
  Variant body;
  if (FAILED(request_->get_responseBody(&body.get()))) VariantClear(&body.get());
  BYTE* bytes = nullptr;
  DWORD count = 0;
  // Cleared first, so a body that gives no bytes leaves an empty answer, which still counts as
  // success with a 2xx status.
  answer_.clear();
  if (VariantToBytes(&body.get(), &bytes, &count)) answer_.assign(reinterpret_cast<char*>(bytes), count);
  std::free(bytes);
  if (s_.Waiting()) return true;
  // Messages and header-only answers are recorded by their length; other answers are recorded in
  // full.
  if ((c_.flags & kHttpDownload) || dav_.headerOnly) {
    Record(FormatString("[DATA Steam %d] Received\r\n", static_cast<int>(answer_.size())));
  } else {
    Record(answer_ + "\r\n");
  }
  return true;
}

bool WebDavRun::StatusFailure(LONG status) {
  Bstr statusText;
  if (FAILED(request_->get_statusText(statusText.put()))) statusText.put();
  std::string reason = statusText.Utf8();
  std::string text = reason.empty() ? FormatString("%d %s\r\n", static_cast<int>(status), kUnknownError)
                                    : FormatString("%d %s\r\n", static_cast<int>(status), reason.c_str());
  s_.SetError(std::to_string(status).c_str(), 0, text, false);
  Record(text);
  s_.KeptRequest().Reset();
  return false;
}

bool WebDavRun::Run() {
  // A cancel returns false at once; request_ lets go of its own reference
  // and the object stays in the client until the next request.
  return OnOrigin() && MakeRequestObject() && OpenAndSend() && Wait() && Complete();
}

}  // namespace

bool WebDavRequest(WebDavContext& dav, const WebDavCall& call, std::string* answer) {
  try {
    return WebDavRun(dav, call, answer).Run();
  } catch (const std::exception&) {
    // Every standard exception is reported as a timed-out connection under code 10060, whatever
    // raised it. The run is already destroyed here, so the handler works through dav alone.
    dav.session.SetError("10060", 0, kTimedOut, false);
    dav.session.KeptRequest().Reset();
    return false;
  }
}

}  // namespace qp::exchange
