// The one sender of every WebDAV request: a new request object per request
// (kept in the client until the next one), the WebDAV header fields (the
// "Translate" field, the login cookies, a destination and the caller's
// fields), a wait a second at a time while the event step runs, and the
// answer's raw bytes of a 2xx status. Every other end is in the session's
// error record, or its cancelled flag.
#pragma once

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "client/http_session.h"

namespace qp::exchange {

// What the WebDAV back end keeps between its requests.
struct WebDavContext {
  client::HttpSession& session;
  // The texts of the forms login's Set-Cookie lines, one "Cookie" field each.
  std::vector<std::string> cookies;
  // A header-only retrieval runs: the answer is recorded by size only.
  bool headerOnly = false;
};

struct WebDavCall {
  const std::string& url;
  const char* verb;
  const char* contentType = nullptr;    // null or empty: no Content-Type
  const std::string* body = nullptr;    // null: nothing is sent
  const std::string* destination = nullptr;
  int flags = 0;                        // HttpEventFlag bits
  IMailInfo* info = nullptr;
  IHeaderCollection* extra = nullptr;   // more request fields, in order
  IHeaderCollection* answerFields = nullptr;  // receives the answer's fields
};

// True for a status from 200 to 299 with the answer's bytes in *answer.
// The URL and the destination must lie on the mailbox's origin over http
// or https; any other is refused before a request object is made.
bool WebDavRequest(WebDavContext& dav, const WebDavCall& call, std::string* answer);

}  // namespace qp::exchange
