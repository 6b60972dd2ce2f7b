// The one sender of every Exchange Web Services request: posts the SOAP
// text through the request object the client keeps, waits for the answer a
// second at a time while the event step runs (so a handler can cancel),
// and hands back the answer of a 2xx status. Every other end is in the
// session's error record, or its cancelled flag.
#pragma once

#include <atomic>
#include <string>

#include "QuillpostObj.h"
#include "client/http_session.h"

namespace qp::exchange {

struct EwsPostRequest {
  const std::string& url;
  const std::string& body;  // UTF-8
  int flags = 0;            // HttpEventFlag bits
  IMailInfo* info = nullptr;
  const std::string& anchor;  // X-AnchorMailbox when not empty
  // The answer holds messages: the transcript gets its size, not its text.
  bool answerBySize = false;
  // A new-mail wait's stop flag: once set, the request in flight is
  // aborted at the next one-second step and the post fails.
  const std::atomic<bool>* stop = nullptr;
};

// True for a status from 200 to 299; *answer (UTF-8) is emptied before the
// request is sent.
bool EwsPost(client::HttpSession& session, const EwsPostRequest& request, std::string* answer);

}  // namespace qp::exchange
