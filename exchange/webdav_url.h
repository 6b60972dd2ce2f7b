// The URLs of the WebDAV back end: the mailbox URL from the server
// settings, the URL form of a folder name, and the origin test that keeps
// every request (and the credentials and login cookies riding on it) on
// the mailbox's own server.
#pragma once

#include <string>

#include "QuillpostObj.h"

namespace qp::exchange {

// Server (with "/exchange/" when it names no path, and a scheme by
// SSLConnection when it has none) followed by the mailbox name: Alias, or
// User, each only the part after a first backslash.
std::string WebDavBaseUrl(IMailServer* server);

// Letters and digits stay; every other byte becomes "%" and two upper-case
// hexadecimal digits.
std::string PercentEncode(const std::string& text);

// The text without every trailing character that is in set.
std::string TrimRightChars(std::string text, const char* set);

// The text without every "/" at its two ends.
std::string TrimSlashes(const std::string& text);

// url is http or https and has the scheme, host and port of mailbox.
bool OnMailboxOrigin(const std::string& url, const std::string& mailbox);

}  // namespace qp::exchange
