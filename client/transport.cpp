// Connect and close, and what every wait shares.
#include "client/transport.h"

#include <vector>

#include "platform/sys/lasterror.h"

namespace qp::client {

bool Transport::Expired(int64_t start) {
  // Widened before the multiplication so that a large time-out cannot overflow. With 30 the limit
  // is 30000 ms, and only 30001 counts as expired.
  int64_t limit = static_cast<int64_t>(host_.TransportTimeout()) * 1000;
  return host_.GetClock().NowMillis() - start > limit;
}

bool Transport::Cancel() {
  sys::SetLastError(sys::ERROR_CANCELLED);
  return false;
}

bool Transport::SocketConnect(const char* host, int port) {
  // Drops the old connection with its carried bytes and filter, so none of it reaches the new one.
  Close();
  std::vector<net::Address> addresses;
  if (!net::Resolve(host, port, &addresses)) return false;
  // Addresses are tried in the resolver's order, and each pending connect gets the full time-out
  // of its own.
  for (const net::Address& address : addresses) {
    bool cancelled = false;
    if (ConnectAddress(address, &cancelled)) {
      static const char kConnected[] = "Connected\r\n";
      host_.RecordTransportText(kConnected, sizeof kConnected - 1);
      return true;
    }
    socket_.Close();
    // The handler asked to stop: no further address is tried.
    if (cancelled) return Cancel();
  }
  return false;
}

bool Transport::ConnectAddress(const net::Address& address, bool* cancelled) {
  if (!socket_.Open(address)) return false;
  switch (socket_.StartConnect(address)) {
    case net::ConnectStart::kConnected:
      return true;
    case net::ConnectStart::kFailed:
      return false;
    case net::ConnectStart::kPending:
      break;
  }
  int64_t start = host_.GetClock().NowMillis();
  for (;;) {
    // Waits in short steps, so the idle handler runs and the time-out is checked between them.
    net::PollResult polled = socket_.PollWritable(kPollStepMicros);
    if (polled == net::PollResult::kFailed) return false;
    if (polled == net::PollResult::kReady) {
      // A refused connect shows as writable too: only SO_ERROR tells.
      DWORD error = socket_.ConnectError();
      if (error == 0) return true;
      sys::SetLastError(error);
      return false;
    }
    // The flag tells the caller to stop altogether; a plain false lets it try the next address.
    if (host_.IdleCancelled()) {
      *cancelled = true;
      return false;
    }
    if (Expired(start)) {
      sys::SetLastError(net::WSAETIMEDOUT);
      host_.SetTimedOut();
      return false;
    }
  }
}

void Transport::Close() {
  // Ends the sending side first, while the socket is still open.
  if (socket_.Valid()) socket_.ShutdownSend();
  socket_.Close();
  DiscardCarried();
  filter_ = nullptr;
}

}  // namespace qp::client
