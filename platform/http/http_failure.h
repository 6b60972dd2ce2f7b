// Why a request failed, as the automation boundary reports it: a status code
// and an English text that names the step (resolve, connect, TLS, sending,
// waiting for the answer, reading it).
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::http {

struct HttpFailure {
  HRESULT code = 0;
  std::string text;  // ends in CR LF
};

// What the request object itself stopped a transfer for.
enum class StopReason { kNone, kAborted, kSendTimeout, kReceiveTimeout, kBodyTooLarge };

// Facts about the transfer that tell the steps apart.
struct TransferFacts {
  int curlCode = 0;
  StopReason stop = StopReason::kNone;
  bool resolved = false;   // the name lookup had finished
  bool connected = false;  // the TCP connection stood
  long verifyResult = 0;   // the certificate check's verdict (X509_V_*)
};

HttpFailure DescribeFailure(const TransferFacts& facts);

// Failures found before anything is sent.
HttpFailure RefusedRequest(const std::string& text);
HttpFailure NotReady(const std::string& text);
HttpFailure Aborted();
HttpFailure RedirectRefused(const std::string& text);

// The largest answer body kept in memory.
constexpr size_t kMaxBodyBytes = size_t{1} << 30;

}  // namespace qp::http
