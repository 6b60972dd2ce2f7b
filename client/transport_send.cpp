// The sending side of the transport.
#include <cstring>

#include "client/transport.h"
#include "platform/sys/lasterror.h"

namespace qp::client {

bool Transport::SendPiece(const char* data, size_t length) {
  size_t sent = 0;
  int64_t start = host_.GetClock().NowMillis();
  while (sent < length) {
    long n = socket_.Send(data + sent, length - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      start = host_.GetClock().NowMillis();
      continue;
    }
    if (n == 0) {
      sys::SetLastError(net::WSAECONNRESET);
      return false;
    }
    if (sys::GetLastError() != net::WSAEWOULDBLOCK) return false;
    // The peer does not take data: a wait like any other, with idle events
    // and the time-out, instead of retrying at once for ever.
    net::PollResult polled = socket_.PollWritable(kPollStepMicros);
    if (polled == net::PollResult::kFailed) return false;
    if (polled == net::PollResult::kNotReady) {
      if (host_.IdleCancelled()) return Cancel();
      host_.GetClock().SleepMillis(kReceivePauseMillis);
      if (Expired(start)) {
        sys::SetLastError(net::WSAETIMEDOUT);
        host_.SetTimedOut();
        return false;
      }
    }
  }
  return true;
}

bool Transport::SocketSend(const char* data, size_t length, bool record, const char* masked) {
  if (length < 1) return true;
  bool streaming = host_.InSendingDataStream();
  if (record && masked && !streaming) host_.RecordTransportText(masked, std::strlen(masked));
  int pieces = 0;
  for (size_t offset = 0; offset < length;) {
    size_t size = length - offset < kSendPiece ? length - offset : kSendPiece;
    const char* piece = data + offset;
    if (record && !masked && !streaming) host_.RecordTransportText(piece, size);
    if (record && host_.SendCommandCancelled(piece, static_cast<LONG>(size), streaming)) return Cancel();
    // Each piece goes out whole before the next, so no byte is recorded twice.
    if (!SendPiece(piece, size)) return false;
    offset += size;
    if (streaming) {
      bool cancelled = record ? host_.StreamPieceSentCancelled(static_cast<LONG>(size)) : host_.IdleCancelled();
      if (cancelled) return Cancel();
    }
    if (++pieces > kPiecesPerIdle) {
      if (host_.IdleCancelled()) return Cancel();
      pieces = 0;
    }
  }
  return true;
}

bool Transport::SendData(const char* data, size_t length, const char* masked) {
  if (filter_) return filter_->SendPlaintext(data, length, masked);
  return SocketSend(data, length, true, masked);
}

}  // namespace qp::client
