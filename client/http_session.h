// What a back end of the HTTP protocols (exchange/) needs of the client
// beyond the line protocols' session: the request object the client keeps
// between requests and its age, the time-out, the wait and connected
// flags, the transcript and the log apart, the error text so far and the
// events of an HTTP wait step. CMailClient implements it.
#pragma once

#include <cstdint>
#include <string>

#include "QuillpostObj.h"
#include "client/back_end_session.h"
#include "frame/com_ptr.h"
#include "platform/http/xml_http_interfaces.h"

namespace qp::client {

class HttpSession : public BackEndSession {
 public:
  // ---- The kept request object ----
  // Null when there is none; released by the client's clean-up.
  virtual frame::ComPtr<IServerXMLHTTPRequest2>& KeptRequest() = 0;
  // Seconds of the client's clock at which the kept object was stamped.
  virtual int64_t& KeptRequestStamp() = 0;
  virtual int64_t NowSeconds() = 0;

  // ---- State ----
  // MailClient.Timeout in seconds.
  virtual LONG HttpTimeout() = 0;
  // A new-mail wait worker runs (most transcript lines are left out).
  virtual bool Waiting() = 0;
  // For the HTTP protocols: OnConnected and OnAuthorized were fired.
  virtual bool Connected() = 0;
  virtual void SetConnected(bool connected) = 0;

  // ---- Transcript and log apart ----
  virtual void AppendToConversation(const std::string& text) = 0;
  virtual void AppendToLog(const std::string& text) = 0;
  // The error text recorded so far, to which some failures append.
  virtual std::string LastErrorDescription() = 0;
  // The server code recorded so far ("440": the forms login is wanted).
  virtual std::string ServerCode() = 0;

  // ---- Events of a wait step: true when a handler cancelled ----
  // Fired only on the owner thread; elsewhere they fire nothing.
  virtual bool IdleCancelled() = 0;
  virtual bool SendingDataStreamCancelled(LONG sent, LONG total) = 0;

 protected:
  ~HttpSession() = default;
};

}  // namespace qp::client
