// The handshake and the record layer of the client's TLS channel.
#include "client/tls_channel.h"

#include <cstring>

#include "platform/sys/lasterror.h"
#include "platform/tls/tls_status.h"

namespace qp::client {
namespace {

constexpr char kLabel[] = "SSL";

void Record(TransportHost& host, const char* text) { host.RecordTransportText(text, std::strlen(text)); }

}  // namespace

bool TlsChannel::Cancelled() {
  sys::SetLastError(sys::ERROR_CANCELLED);
  return false;
}

bool TlsChannel::_CreateCredentials(const char* server) {
  Record(host_, "_CreateCredentials for SSL connection\r\n");
  if (owner_.SecuringCancelled()) return Cancelled();
  return _ClientHandshake(server);
}

bool TlsChannel::_ClientHandshake(const char* server) {
  Record(host_, "_ClientHandshake for SSL connection\r\n");
  TlsClose();
  if (!channel_.Start(server)) {
    owner_.SetNativeError(sys::GetLastError(), kLabel);
    return false;
  }
  DWORD status = channel_.Handshake();
  if (status != tls::SEC_I_CONTINUE_NEEDED) {
    owner_.SetNativeError(status, kLabel);
    return false;
  }
  if (!Flush()) {
    owner_.SetNativeError(sys::GetLastError(), kLabel);
    return false;
  }
  return _ClientHandshakeLoop();
}

bool TlsChannel::_ClientHandshakeLoop(const char* initial, size_t length) {
  Record(host_, "_ClientHandshakeLoop for SSL connection\r\n");
  if (initial && length > 0) channel_.PutReceived(initial, length);
  bool read = !(initial && length > 0);
  for (;;) {
    if (read && !ReceiveCiphertext()) {
      owner_.SetNativeError(tls::SEC_E_INTERNAL_ERROR, kLabel);
      return false;
    }
    read = true;
    // A server that asks for a client certificate gets none; OpenSSL sends
    // the empty answer itself, so that case needs nothing here.
    DWORD status = channel_.Handshake();
    // Sent on failure too: it carries the alert that tells the server why.
    bool sent = Flush();
    if (status == tls::SEC_I_CONTINUE_NEEDED) {
      if (!sent) {
        owner_.SetNativeError(tls::SEC_E_INTERNAL_ERROR, kLabel);
        return false;
      }
      continue;
    }
    if (status != tls::SEC_E_OK) {
      owner_.SetNativeError(status, kLabel);
      return false;
    }
    if (!sent) {
      owner_.SetNativeError(tls::SEC_E_INTERNAL_ERROR, kLabel);
      return false;
    }
    // Bytes after the last handshake message (a greeting sent with it)
    // stay in the channel and come out with the first receive.
    return true;
  }
}

bool TlsChannel::Flush() {
  std::lock_guard<std::mutex> hold(sendLock_);
  return FlushLocked();
}

bool TlsChannel::FlushLocked() {
  std::string out;
  if (!channel_.TakeOutput(&out)) return true;
  return transport_.SocketSend(out.data(), out.size(), false);
}

bool TlsChannel::ReceiveCiphertext() {
  std::string buffer(kReceiveBuffer, '\0');
  long n = transport_.SocketRecv(buffer.data(), buffer.size());
  if (n <= 0) return false;
  channel_.PutReceived(buffer.data(), static_cast<size_t>(n));
  return true;
}

bool TlsChannel::TlsReceive(std::string* out) {
  {
    std::lock_guard<std::mutex> hold(sendLock_);
    if (!early_.empty()) {
      out->append(early_);
      early_.clear();
      return true;
    }
  }
  for (;;) {
    // Kept bytes are tried before the socket is read.
    DWORD status = channel_.Read(out);
    // Renegotiation and post-handshake answers go out after every read.
    if (!Flush()) return false;
    if (status == tls::SEC_E_OK) return true;
    if (status != tls::SEC_E_INCOMPLETE_MESSAGE) {
      sys::SetLastError(status);
      return false;
    }
    if (!ReceiveCiphertext()) return false;
  }
}

bool TlsChannel::WritePiece(const char* data, size_t length) {
  std::lock_guard<std::mutex> hold(sendLock_);
  for (;;) {
    DWORD status = channel_.Write(data, length);
    if (status == tls::SEC_E_OK) return FlushLocked();
    if (status != tls::SEC_I_RENEGOTIATE) {
      sys::SetLastError(status);
      return false;
    }
    // The server's part of a renegotiation is awaited; data that comes
    // with it is kept for the next receive.
    if (!FlushLocked()) return false;
    DWORD read = channel_.Read(&early_);
    if (!FlushLocked()) return false;
    if (read == tls::SEC_E_INCOMPLETE_MESSAGE) {
      if (!ReceiveCiphertext()) return false;
    } else if (read != tls::SEC_E_OK) {
      sys::SetLastError(read);
      return false;
    }
  }
}

bool TlsChannel::TlsSend(const char* data, size_t length, const char* masked) {
  sys::SetLastError(0);
  if (length < 1) return true;
  bool streaming = host_.InSendingDataStream();
  if (masked && !streaming) host_.RecordTransportText(masked, std::strlen(masked));
  for (size_t offset = 0; offset < length;) {
    size_t size = length - offset < kPlaintextPerRecord ? length - offset : kPlaintextPerRecord;
    const char* piece = data + offset;
    if (!masked && !streaming) host_.RecordTransportText(piece, size);
    if (host_.SendCommandCancelled(piece, static_cast<LONG>(size), streaming)) return Cancelled();
    if (!WritePiece(piece, size)) return false;
    offset += size;
    if (streaming && host_.StreamPieceSentCancelled(static_cast<LONG>(size))) return Cancelled();
  }
  return true;
}

bool TlsChannel::HasBuffered() {
  {
    std::lock_guard<std::mutex> hold(sendLock_);
    if (!early_.empty()) return true;
  }
  return channel_.HasPendingInput();
}

void TlsChannel::TlsClose() {
  if (active_ && transport_.Filtered()) transport_.SetFilter(nullptr);
  active_ = false;
  channel_.Reset();
  early_.clear();
}

}  // namespace qp::client
