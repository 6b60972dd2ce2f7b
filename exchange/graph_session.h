// The Microsoft Graph session of one client: the connection state, the base
// URL of the mailbox, the request object every request of the session
// reuses, the selected folder and the progress of the running transfer.
// Each request opens the kept object, sends, waits a second at a time while
// OnIdle (and progress) fire, and checks the status; every failure is in the
// client's error record, or its cancelled flag.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "client/http_session.h"
#include "frame/com_ptr.h"
#include "platform/http/xml_http_interfaces.h"

namespace qp::exchange {

// The public Graph service root; an empty Server setting means it.
inline constexpr char kGraphServiceRoot[] = "https://graph.microsoft.com";

enum class GraphProgress { kNone, kReceive, kSend };

struct GraphCall {
  const char* method = "GET";
  std::string url;
  const std::string* body = nullptr;  // null: sent without a body
  const char* contentType = "";
  GraphProgress progress = GraphProgress::kNone;
  IMailInfo* info = nullptr;  // the message a download reports on
  bool rawBytes = false;      // the answer as the bytes the server sent
};

// The base URL of the settings' mailbox; ends with "/" in the built forms.
std::string BuildGraphBaseUrl(IMailServer* server);

class GraphSession {
 public:
  explicit GraphSession(client::HttpSession& client) : client_(client) {}

  // Probes the inbox with the client's current settings.
  bool Connect();
  void Close();
  bool connected() const { return connected_; }
  const std::string& BaseUrl() const { return baseUrl_; }
  client::HttpSession& client() { return client_; }

  // True for a 2xx answer, whose text (UTF-8, or raw bytes) is in *answer.
  bool Run(const GraphCall& call, std::string* answer);

  // Progress of the running transfer, as the events report it.
  bool BeginProgress(IMailInfo* info, LONG total);
  bool NotifyProgress(IMailInfo* info);
  bool NotifyProgressDone(IMailInfo* info);

  std::string folderName = "inbox";
  std::string folderId = "inbox";

 private:
  bool CreateRequest(const GraphCall& call);
  bool SetProxy(IMailServer* server);
  bool OpenRequest(IMailServer* server, const GraphCall& call);
  bool SendBody(const GraphCall& call);
  bool WaitResponse(const GraphCall& call, std::string* answer);
  bool ReadAnswer(const GraphCall& call, std::string* answer);
  LONG CheckStatus();
  bool Ok(HRESULT hr);
  bool Cancelled();
  void Fail(const std::string& text);

  client::HttpSession& client_;
  bool connected_ = false;
  LONG progressPos_ = 0;
  LONG progressStep_ = 0;
  LONG progressTotal_ = 0;
  frame::ComPtr<IServerXMLHTTPRequest2> request_;
  std::string baseUrl_;
};

}  // namespace qp::exchange
