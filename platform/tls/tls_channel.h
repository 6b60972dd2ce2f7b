// A client TLS channel over OpenSSL driven through memory buffers: the
// caller feeds it the bytes it received and sends the bytes it produces, so
// the socket, the waits and the idle events stay with the caller.
//
// The server is always validated: its chain against the system CA bundle
// plus the certificates of the platform's current-user Root store, for the
// server purpose, and its name (a host name, or an IP address when the
// target is one). SNI carries the host name. There is no way to turn any of
// this off.
//
// Each call holds the channel's mutex only while it runs, so a thread that
// waits on the socket never blocks another that sends.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/win_types.h"
#include "platform/tls/tls_status.h"

namespace qp::tls {

class ClientChannel {
 public:
  // The most plaintext one record carries.
  static constexpr size_t kMaxRecordPlaintext = 16384;

  ClientChannel();
  ~ClientChannel();
  ClientChannel(const ClientChannel&) = delete;
  ClientChannel& operator=(const ClientChannel&) = delete;

  // Prepares a handshake with the server named target (a host name or an
  // IP address). False with the status in the thread's last-error value.
  bool Start(const char* target);
  // Bytes received from the server.
  void PutReceived(const char* data, size_t size);
  // One handshake step over the bytes received so far: SEC_E_OK when the
  // handshake is complete, SEC_I_CONTINUE_NEEDED when it needs more bytes
  // from the server, else the failure (a certificate verdict, or
  // SEC_E_ILLEGAL_MESSAGE). Bytes to send may be waiting in every case.
  DWORD Handshake();
  // Appends what waits to be sent to *out and forgets it; false when
  // nothing waits.
  bool TakeOutput(std::string* out);
  // The application data of the next record appended to *out: SEC_E_OK
  // (at least one byte), SEC_E_INCOMPLETE_MESSAGE when more bytes are
  // needed, SEC_E_CONTEXT_EXPIRED when the server closed TLS, or a failure.
  // Renegotiation and post-handshake messages are handled on the way and
  // may leave bytes to send.
  DWORD Read(std::string* out);
  // Encrypts size bytes (at most kMaxRecordPlaintext make one record) into
  // the output. SEC_E_OK or a failure.
  DWORD Write(const char* data, size_t size);
  // Drops everything; Start may be called again.
  void Reset();
  // Received bytes wait inside the channel (decrypted, or records not yet
  // read), so a Read may succeed without more from the socket.
  bool HasPendingInput();

 private:
  DWORD HandshakeFailure(int result);

  // The OpenSSL objects of the channel (tls_channel.cpp), so that the
  // transport above the layer never sees OpenSSL.
  struct Handles;

  std::mutex lock_;
  std::unique_ptr<Handles> h_;
};

}  // namespace qp::tls
