/*
 * Logs in by posting a form and collecting the cookies of the answer, which the WebDAV context
 * then holds. Run leads through the steps in a fixed order: derive the host, post, wait for
 * completion, read the headers, count the cookies. Each step reports its own failure to the
 * session and returns false, so the chain stops at the first one. The HTTP status is not looked
 * at.
 */
#include "exchange/webdav_login.h"

#include <strings.h>

#include <exception>

#include "base/byte_variant.h"
#include "exchange/com_failure.h"
#include "exchange/com_text.h"
#include "exchange/http_event_pump.h"
#include "exchange/webdav_request_steps.h"
#include "exchange/webdav_url.h"
#include "exchange/webdav_xml_http.h"

namespace qp::exchange {
namespace {

using frame::ComPtr;

constexpr char kInvalidAddress[] = "Invalid Server Address!\r\n";
constexpr char kTooFewCookies[] = "401 Failed to login Exchange Form-Based Authentication.";
constexpr char kUnknownError[] = "500 Unknown Error";
constexpr char kTimedOut[] =
    "A connection attempt failed because the connected party did not properly respond after a period of time.";
constexpr char kLoginPath[] = "/exchweb/bin/auth/owaauth.dll";

// Serves a single login: the context and session are held by reference and must outlive it.
class FormLogin {
 public:
  FormLogin(WebDavContext& dav, IMailServer* server) : dav_(dav), s_(dav.session), server_(server) {}

  bool Run();

 private:
  bool Ok(HRESULT hr);
  bool Fail(const char* text);
  bool Post(const std::string& url, const std::string& mailbox);
  bool Wait();
  void KeepCookies();

  WebDavContext& dav_;
  client::HttpSession& s_;
  IMailServer* server_;
  ComPtr<IServerXMLHTTPRequest2> request_;  // the login's own, never kept
};

// Passes success through and records a failed HRESULT in the session, so calls can be chained with
// "||" and need no reporting of their own.
bool FormLogin::Ok(HRESULT hr) {
  if (SUCCEEDED(hr)) return true;
  ReportComFailure(s_, TakeErrorDescription(), kUnknownError, false);
  return false;
}

// The text is added to the description the session already holds, so an earlier message is kept in
// front of it.
bool FormLogin::Fail(const char* text) {
  std::string description = s_.LastErrorDescription() + text;
  s_.SetError("500", 0, description, false);
  s_.RecordText(description);
  return false;
}

bool FormLogin::Post(const std::string& url, const std::string& mailbox) {
  std::string user = SettingText(s_.Server(), &IMailServer::get_User);
  std::string password = SettingText(s_.Server(), &IMailServer::get_Password);
  if (!Ok(OpenWithLogin(request_.get(), "POST", url, user, password)) ||
      !Ok(request_->setRequestHeader(Bstr("Content-type").get(), Bstr("application/x-www-form-urlencoded").get())))
    return false;
  // The values are encoded so that a "&" or "=" in a password cannot end its field or start
  // another.
  std::string body = "destination=" + PercentEncode(mailbox) + "&username=" + PercentEncode(user) +
                     "&password=" + PercentEncode(password);
  Variant bytes;
  BytesToVariant(body.data(), static_cast<LONG>(body.size()), &bytes.get());
  return Ok(request_->send(bytes.get()));
}

// Waits in rounds of a second and pumps events between them. There is no limit on the rounds here:
// the loop ends on completion, on a failed wait, or when the pump returns false.
bool FormLogin::Wait() {
  for (;;) {
    bool completed = false;
    if (!Ok(WaitOneSecond(request_.get(), &completed))) return false;
    if (completed) return true;
    if (!PumpHttpEvents(s_, 0, 0, 0, nullptr)) return false;
  }
}

// The status plays no part: a redirect, a page or an error page are judged
// by their cookies alone.
void FormLogin::KeepCookies() {
  Bstr all;
  if (FAILED(request_->getAllResponseHeaders(all.put()))) all.put();
  std::string block = all.Utf8();
  // Walks the header block line by line; a last line without a line break is read as well.
  for (size_t start = 0; start < block.size();) {
    size_t end = block.find('\n', start);
    end = end == std::string::npos ? block.size() : end + 1;
    std::string line = block.substr(start, end - start);
    start = end;
    // 11 is the length of "Set-Cookie:", which is compared without regard to case because header
    // names have none.
    if (line.size() < 11 || strncasecmp(line.c_str(), "Set-Cookie:", 11) != 0) continue;
    // Everything after the colon is kept, leading blank and attributes included: "Set-Cookie: a=b;
    // path=/" is stored as " a=b; path=/".
    dav_.cookies.push_back(TrimRightChars(line, "\r\n").substr(11));
  }
}

bool FormLogin::Run() {
  // Cookies of an earlier login go first, so they can neither count towards this one nor survive
  // its failure.
  dav_.cookies.clear();
  std::string mailbox = WebDavBaseUrl(server_);
  size_t slash = mailbox.size() > 8 ? mailbox.find('/', 8) : std::string::npos;
  if (slash == std::string::npos) return Fail(kInvalidAddress);
  request_ = MakeWebDavXmlHttp();
  if (!request_) return Fail(kWebDavCreateFailed);
  if (!Post(mailbox.substr(0, slash) + kLoginPath, mailbox) || !Wait()) return false;
  KeepCookies();
  request_.Reset();
  if (dav_.cookies.size() >= 2) return true;
  // Too few cookies are dropped, so later requests do not go out with part of a login.
  dav_.cookies.clear();
  s_.SetError("401", 0, kTooFewCookies, false);
  return false;
}

}  // namespace

bool ExchangeFormLogin(WebDavContext& dav, IMailServer* server) {
  // A standard exception from any step is reported as a timeout under code 10060, whatever its
  // cause, and does not reach the caller.
  try {
    return FormLogin(dav, server).Run();
  } catch (const std::exception&) {
    dav.session.SetError("10060", 0, kTimedOut, false);
    return false;
  }
}

}  // namespace qp::exchange
