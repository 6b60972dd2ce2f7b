/*
 * Maps the outcome of a transfer to one HRESULT and one English sentence. DescribeFailure looks
 * first at the reason recorded for stopping, then at libcurl's code; timeouts and TLS errors go to
 * helpers that read further facts. The short functions at the end serve failures found without a
 * libcurl code. The texts pass through Make, which adds the closing CR LF, so the sentences here
 * must not bring their own.
 */
#include "platform/http/http_failure.h"

#include <curl/curl.h>

#include "platform/sys/errortext.h"
#include "platform/tls/tls_verdict.h"

namespace qp::http {

namespace {

// The platform's HTTP stack numbers (12000 range) as HRESULTs, so callers
// that compare codes see the ones they know.
constexpr HRESULT kTimeout = HResult(0x80072EE2);
// The low 16 bits hold the stack's number: 0x2EE7 is 12007.
constexpr HRESULT kNameNotResolved = HResult(0x80072EE7);
constexpr HRESULT kCancelled = HResult(0x80072EF1);
constexpr HRESULT kCannotConnect = HResult(0x80072EFD);
constexpr HRESULT kConnectionAborted = HResult(0x80072EFE);
constexpr HRESULT kConnectionReset = HResult(0x80072EFF);
constexpr HRESULT kInvalidResponse = HResult(0x80072F78);
constexpr HRESULT kSecureFailure = HResult(0x80072F8F);
constexpr HRESULT kRedirectFailed = HResult(0x80072F7C);

HttpFailure Make(HRESULT code, std::string text) { return {code, std::move(text) + "\r\n"}; }

HttpFailure Stopped(StopReason reason) {
  switch (reason) {
    case StopReason::kSendTimeout:
      return Make(kTimeout, "The request timed out while sending the request to the server.");
    case StopReason::kReceiveTimeout:
      return Make(kTimeout, "The request timed out while waiting for the server's response.");
    // The text spells out kMaxBodyBytes and has to change with it.
    case StopReason::kBodyTooLarge:
      return Make(E_OUTOFMEMORY, "The server's response body is larger than the limit of 1 GiB.");
    // This branch serves kAborted; DescribeFailure does not come here with kNone.
    default:
      return Aborted();
  }
}

// libcurl has one timeout code for all steps, so the step is told by how far the transfer got. The
// lookup is tested first: while it is unfinished there is no connection either, and the reverse
// order would blame connecting.
HttpFailure Timeout(const TransferFacts& facts) {
  if (!facts.resolved) return Make(kTimeout, "The request timed out while resolving the server name.");
  if (!facts.connected) return Make(kTimeout, "The request timed out while connecting to the server.");
  return Make(kTimeout, "The request timed out while waiting for the server's response.");
}

HttpFailure Tls(const TransferFacts& facts) {
  DWORD verdict = qp::tls::CertificateVerdict(facts.verifyResult);
  // libcurl checks the host name itself, after OpenSSL accepted the chain,
  // and then reports the verify result as 0 or as 1 (unspecified).
  bool chainAccepted = facts.verifyResult == 0 || facts.verifyResult == 1;
  // A failed peer check on an accepted chain leaves the host name as the cause, which the verify
  // result cannot show, so the verdict is set here. With a rejected chain the verdict from
  // verifyResult stands.
  if (facts.curlCode == CURLE_PEER_FAILED_VERIFICATION && chainAccepted) verdict = 0x80090322;
  // Without a certificate verdict the handshake failed for some other reason, and the text stays
  // general.
  if (verdict == 0) return Make(kSecureFailure, "The TLS handshake with the server failed.");
  std::string reason = qp::sys::SystemErrorText(verdict);
  // Two characters are cut from the end because Make adds its own line end; the size test keeps
  // the subtraction from wrapping on a shorter text.
  if (reason.size() >= 2) reason.resize(reason.size() - 2);
  return Make(kSecureFailure, "The TLS handshake with the server failed: " + reason);
}

}  // namespace

HttpFailure DescribeFailure(const TransferFacts& facts) {
  // When a callback stops a transfer, libcurl reports just a general write or callback error. The
  // recorded reason is more exact and so goes first.
  if (facts.stop != StopReason::kNone) return Stopped(facts.stop);
  switch (facts.curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return Make(kNameNotResolved, "The server name could not be resolved.");
    case CURLE_COULDNT_CONNECT:
      return Make(kCannotConnect, "The connection to the server could not be made.");
    case CURLE_OPERATION_TIMEDOUT:
      return Timeout(facts);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    // OnSslContext returns this code when the trust cannot be installed, so that too is described
    // as a failed handshake.
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return Tls(facts);
    case CURLE_SEND_ERROR:
      return Make(kConnectionReset, "The connection was reset while sending the request to the server.");
    case CURLE_RECV_ERROR:
      return Make(kConnectionReset, "The connection was reset while receiving the server's response.");
    case CURLE_GOT_NOTHING:
      return Make(kConnectionAborted, "The server closed the connection without sending a response.");
    case CURLE_PARTIAL_FILE:
      return Make(kConnectionAborted, "The server closed the connection before the whole response arrived.");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return Make(kInvalidResponse, "The server's response is not valid HTTP.");
    // FollowRedirect passes this code in when its own count runs out, as libcurl's following is
    // switched off.
    case CURLE_TOO_MANY_REDIRECTS:
      return Make(kRedirectFailed, "The request was redirected too many times.");
    case CURLE_OUT_OF_MEMORY:
      return Make(E_OUTOFMEMORY, "The request ran out of memory.");
    default:
      return Make(E_FAIL, std::string("The request failed: ") +
                              curl_easy_strerror(static_cast<CURLcode>(facts.curlCode)) + ".");
  }
}

HttpFailure RefusedRequest(const std::string& text) { return Make(E_INVALIDARG, text); }

HttpFailure NotReady(const std::string& text) { return Make(E_UNEXPECTED, text); }

HttpFailure Aborted() { return Make(kCancelled, "The request was aborted."); }

HttpFailure RedirectRefused(const std::string& text) { return Make(kRedirectFailed, text); }

}  // namespace qp::http
