// The wire side of the scripted HTTP server: reading requests, checking
// them against the script, writing reply heads, and the NTLM challenge.
#pragma once

#include <string>

#include "tests/support/scripted_http_server.h"

namespace qp::test {

// Takes one whole request (head and Content-Length body) off the front of
// the buffer; false while it is incomplete.
bool TakeRequest(std::string* buffer, RecordedRequest* out);

// The value of the first field of that name (any case); "" when none.
std::string FieldValue(const HttpFields& fields, const std::string& name);

// What differs between the expectation and the request ("" when nothing).
std::string Mismatch(const HttpExpect& expect, const RecordedRequest& request);

// Status line, the reply's fields and Content-Length unless it names one.
std::string ReplyHead(const HttpReply& reply);

std::string Base64(const std::string& bytes);
std::string Unbase64(const std::string& text);

// A challenge message with a fixed server challenge ("\x01\x23...\xef")
// and target information for the domain "QP" and the server "SRV".
std::string NtlmChallengeMessage();

}  // namespace qp::test
