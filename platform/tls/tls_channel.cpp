/*
 * Runs the client side of TLS with OpenSSL reading from one memory buffer and writing to another,
 * without touching a socket. Start builds the context, the connection and both buffers; the caller
 * then alternates Handshake, TakeOutput and PutReceived until SEC_E_OK, and goes on with Read and
 * Write over the same buffers. Output is worth collecting after a failure too, since an alert for
 * the server may wait there. The public calls share one mutex, and OpenSSL results come back as
 * SEC_ status numbers.
 */
#include "platform/tls/tls_channel.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>


#include "platform/crypt/crypt_context.h"
#include "platform/sys/lasterror.h"
#include "platform/tls/tls_trust.h"
#include "platform/tls/tls_verdict.h"

namespace qp::tls {
namespace {

// a2i_IPADDRESS parses IPv4 and IPv6 text and allocates its result, which is freed at once because
// only success matters.
bool IsIpAddress(const char* target) {
  ASN1_OCTET_STRING* ip = a2i_IPADDRESS(target);
  if (!ip) return false;
  ASN1_OCTET_STRING_free(ip);
  return true;
}

bool Fail(DWORD status) {
  sys::SetLastError(status);
  return false;
}

// The name the certificate must carry: a DNS name (with SNI), or an address.
bool SetTarget(SSL* ssl, const char* target) {
  // An address returns before the SNI call below, because SNI carries DNS names only.
  if (IsIpAddress(target)) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), target) == 1;
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set1_host(ssl, target) == 1 && SSL_set_tlsext_host_name(ssl, target) == 1;
}

}  // namespace

struct ClientChannel::Handles {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  BIO* in = nullptr;   // owned by ssl
  BIO* out = nullptr;  // owned by ssl
};

ClientChannel::ClientChannel() : h_(std::make_unique<Handles>()) {}

ClientChannel::~ClientChannel() { Reset(); }

void ClientChannel::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  // SSL_free also frees both memory buffers, so in and out are only cleared. Both free functions
  // accept null, which covers a channel that was not started.
  SSL_free(h_->ssl);
  SSL_CTX_free(h_->ctx);
  h_->ssl = nullptr;
  h_->ctx = nullptr;
  h_->in = h_->out = nullptr;
}

bool ClientChannel::HasPendingInput() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!h_->ssl) return false;
  return SSL_pending(h_->ssl) > 0 || BIO_ctrl_pending(h_->in) > 0;
}

bool ClientChannel::Start(const char* target) {
  // Reset locks the mutex itself and std::mutex is not recursive, so it has to run before the lock
  // is taken here.
  Reset();
  std::lock_guard<std::mutex> hold(lock_);
  crypt::OsslErrorScope scope;
  if (!target || !*target) return Fail(SEC_E_WRONG_PRINCIPAL);
  OSSL_LIB_CTX* libctx = crypt::LibraryContext();
  if (!libctx) return Fail(SEC_E_INTERNAL_ERROR);
  h_->ctx = SSL_CTX_new_ex(libctx, nullptr, TLS_client_method());
  if (!h_->ctx || !InstallTrust(h_->ctx)) return Fail(SEC_E_INTERNAL_ERROR);
  h_->ssl = SSL_new(h_->ctx);
  h_->in = BIO_new(BIO_s_mem());
  h_->out = BIO_new(BIO_s_mem());
  if (!h_->ssl || !h_->in || !h_->out) {
    // Until SSL_set_bio hands them over, the buffers have no other owner and are freed by hand;
    // ssl and ctx stay in the handles for the next Reset.
    BIO_free(h_->in);
    BIO_free(h_->out);
    h_->in = h_->out = nullptr;
    return Fail(SEC_E_INTERNAL_ERROR);
  }
  SSL_set_bio(h_->ssl, h_->in, h_->out);
  SSL_set_connect_state(h_->ssl);
  if (!SetTarget(h_->ssl, target)) return Fail(SEC_E_WRONG_PRINCIPAL);
  return true;
}

void ClientChannel::PutReceived(const char* data, size_t size) {
  std::lock_guard<std::mutex> hold(lock_);
  if (h_->in && size > 0) BIO_write(h_->in, data, static_cast<int>(size));
}

DWORD ClientChannel::HandshakeFailure(int result) {
  switch (SSL_get_error(h_->ssl, result)) {
    case SSL_ERROR_WANT_READ:
      return SEC_I_CONTINUE_NEEDED;
    case SSL_ERROR_SSL: {
      // A rejected certificate also surfaces as the generic SSL_ERROR_SSL, so the verify result is
      // asked first for the more exact status.
      DWORD verdict = CertificateVerdict(SSL_get_verify_result(h_->ssl));
      return verdict != SEC_E_OK ? verdict : SEC_E_ILLEGAL_MESSAGE;
    }
    case SSL_ERROR_ZERO_RETURN:
      return SEC_E_ILLEGAL_MESSAGE;
    default:
      return SEC_E_INTERNAL_ERROR;
  }
}

DWORD ClientChannel::Handshake() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!h_->ssl) return SEC_E_INTERNAL_ERROR;
  crypt::OsslErrorScope scope;
  int result = SSL_do_handshake(h_->ssl);
  if (result == 1) return SEC_E_OK;
  return HandshakeFailure(result);
}

bool ClientChannel::TakeOutput(std::string* out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!h_->out) return false;
  char* data = nullptr;
  long size = BIO_get_mem_data(h_->out, &data);
  if (size <= 0) return false;
  // Copied before the reset, as data points into the buffer's own memory.
  out->append(data, static_cast<size_t>(size));
  (void)BIO_reset(h_->out);
  return true;
}

DWORD ClientChannel::Read(std::string* out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!h_->ssl) return SEC_E_INTERNAL_ERROR;
  crypt::OsslErrorScope scope;
  char buffer[kMaxRecordPlaintext];
  size_t got = 0;
  int result = SSL_read_ex(h_->ssl, buffer, sizeof buffer, &got);
  if (result == 1) {
    out->append(buffer, got);
    return SEC_E_OK;
  }
  switch (SSL_get_error(h_->ssl, result)) {
    // An empty memory buffer asks for a retry instead of signalling end of file, so running out of
    // input lands here.
    case SSL_ERROR_WANT_READ:
      return SEC_E_INCOMPLETE_MESSAGE;
    case SSL_ERROR_ZERO_RETURN:
      return SEC_E_CONTEXT_EXPIRED;
    case SSL_ERROR_SSL: {
      // A renegotiation is verified like the first handshake.
      DWORD verdict = CertificateVerdict(SSL_get_verify_result(h_->ssl));
      return verdict != SEC_E_OK ? verdict : SEC_E_DECRYPT_FAILURE;
    }
    default:
      return SEC_E_INTERNAL_ERROR;
  }
}

DWORD ClientChannel::Write(const char* data, size_t size) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!h_->ssl) return SEC_E_INTERNAL_ERROR;
  if (size == 0) return SEC_E_OK;
  crypt::OsslErrorScope scope;
  size_t written = 0;
  // Larger data is split into records: 40000 bytes give 16384, 16384 and 7232. The output buffer
  // grows as needed, so this does not wait for the socket.
  int result = SSL_write_ex(h_->ssl, data, size, &written);
  if (result == 1 && written == size) return SEC_E_OK;
  // A renegotiation the server started and that still waits for its answer.
  if (SSL_get_error(h_->ssl, result) == SSL_ERROR_WANT_READ) return SEC_I_RENEGOTIATE;
  return SEC_E_INTERNAL_ERROR;
}

}  // namespace qp::tls
