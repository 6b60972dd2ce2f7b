// The client's TLS channel: the handshake over the transport's socket and
// the record layer between the reply reader/sender and the socket. The TLS
// protocol itself is the platform's (platform/tls); this class moves its
// bytes with the transport's waits, so OnIdle, cancel and the time-outs are
// those of every other wait, and records and announces as the plain
// transport does.
//
// The owner implements TlsHost next to TransportHost:
//   SecuringCancelled  OnSecuring before the handshake (m_Cancelled kept
//                      by the owner).
//   SetNativeError     stores a status in the error record with its label
//                      ("SSL" for every handshake failure).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "client/transport.h"
#include "platform/com/types.h"
#include "platform/tls/tls_channel.h"

namespace qp::client {

class TlsHost {
 public:
  virtual bool SecuringCancelled() = 0;
  virtual void SetNativeError(DWORD code, const char* label) = 0;

 protected:
  ~TlsHost() = default;
};

class TlsChannel final : public StreamFilter {
 public:
  // Plaintext per record: a record's maximum less 1.
  static constexpr size_t kPlaintextPerRecord = tls::ClientChannel::kMaxRecordPlaintext - 1;
  // One socket read of ciphertext: twice a whole record with its header
  // and trailer, plus 1.
  static constexpr size_t kReceiveBuffer = 2 * (5 + tls::ClientChannel::kMaxRecordPlaintext + 256) + 1;

  TlsChannel(Transport& transport, TransportHost& host, TlsHost& owner)
      : transport_(transport), host_(host), owner_(owner) {}

  // Records, fires OnSecuring and runs the whole handshake with the server
  // name (UTF-8) as the name its certificate must carry. False with the
  // status stored under "SSL" (or a cancel).
  bool _CreateCredentials(const char* server);
  // The first handshake step, then the loop.
  bool _ClientHandshake(const char* server);
  // Handshake rounds until the channel is complete; initial bytes (from
  // the server) are used before the first read.
  bool _ClientHandshakeLoop(const char* initial = nullptr, size_t length = 0);

  // After a completed handshake: the transport's reader and sender go
  // through the channel (m_TlsActive).
  void Activate() {
    transport_.SetFilter(this);
    active_ = true;
  }
  // The transport's Close drops the filter too.
  bool Active() const { return active_ && transport_.Filtered(); }

  // The next decrypted data appended to *out. False with the last-error
  // value: a socket error, SEC_E_CONTEXT_EXPIRED (0x80090317) when the
  // server closed TLS, or another status.
  bool TlsReceive(std::string* out);
  // Encrypts and sends, recording and announcing each plaintext piece (the
  // masked form once in their place).
  bool TlsSend(const char* data, size_t length, const char* masked = nullptr);
  // Drops the channel and the kept bytes; the transport is plain again.
  void TlsClose();

  bool ReceivePlaintext(std::string* out) override { return TlsReceive(out); }
  bool SendPlaintext(const char* data, size_t length, const char* masked) override {
    return TlsSend(data, length, masked);
  }
  bool HasBuffered() override;

 private:
  // Sends what the channel produced on the plain socket (not recorded).
  bool Flush();
  // One socket read into the channel; false with the last-error value.
  bool ReceiveCiphertext();
  // Encrypts and sends one piece, answering a renegotiation that is still
  // running.
  bool WritePiece(const char* data, size_t length);
  bool FlushLocked();
  bool Cancelled();

  Transport& transport_;
  TransportHost& host_;
  TlsHost& owner_;
  tls::ClientChannel channel_;
  bool active_ = false;
  // During the new-mail wait one thread reads while another may send: the
  // bytes the channel produced go out whole and in the order it made them.
  // Held for taking and sending output only, never for a receive wait.
  std::mutex sendLock_;
  // Plaintext that arrived while a send waited for a renegotiation.
  std::string early_;
};

}  // namespace qp::client
