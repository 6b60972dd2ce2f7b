// The receiving waits of the transport.
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "client/transport.h"
#include "platform/sys/lasterror.h"

namespace qp::client {

bool Transport::SocketReadable(bool* readable) const {
  *readable = false;
  net::PollResult polled = socket_.PollReadable(kPollStepMicros);
  if (polled == net::PollResult::kFailed) return false;
  *readable = polled == net::PollResult::kReady;
  return true;
}

long Transport::SocketRecv(char* buffer, size_t size) {
  int64_t start = host_.GetClock().NowMillis();
  // Bytes already waiting (the rule inside a download) need no poll first;
  // the waits and their idle events are as they were when none are.
  for (bool tryFirst = true; tryFirst || !Expired(start); tryFirst = false) {
    // The first pass counts as ready and skips the time-out check, so at least one receive is
    // tried even with a time-out of zero. If that finds nothing, the later passes poll first.
    net::PollResult polled = tryFirst ? net::PollResult::kReady : socket_.PollReadable(kPollStepMicros);
    if (polled == net::PollResult::kFailed) return -1;
    if (polled == net::PollResult::kReady) {
      long n = socket_.Receive(buffer, size);
      if (n > 0) return n;
      if (n == 0) {
        sys::SetLastError(net::WSAETIMEDOUT);
        return 0;
      }
      // Readiness without data (it happens): wait on.
      if (sys::GetLastError() != net::WSAEWOULDBLOCK) return -1;
      // Goes to the loop's step, which clears tryFirst: the next pass checks the time-out and
      // polls, with no idle event or pause for this one.
      continue;
    }
    if (host_.IdleCancelled()) {
      Cancel();
      return -1;
    }
    host_.GetClock().PauseUntilReadable(socket_.fd(), kReceivePauseMillis);
  }
  sys::SetLastError(net::WSAETIMEDOUT);
  host_.SetTimedOut();
  return -1;
}

bool Transport::ReceiveChunk(std::string* out) {
  char buffer[kReceiveBuffer];
  std::string filtered;
  const char* chunk = buffer;
  long n = 0;
  if (filter_) {
    if (!filter_->ReceivePlaintext(&filtered)) return false;
    chunk = filtered.data();
    n = static_cast<long>(filtered.size());
  } else {
    n = SocketRecv(buffer, sizeof buffer);
    if (n <= 0) return false;
  }
  // Kept even when the handler cancels: the connection stays open, and the
  // next read must see the bytes in order.
  out->append(chunk, static_cast<size_t>(n));
  if (!host_.InReceivingDataStream()) {
    host_.RecordTransportText(chunk, static_cast<size_t>(n));
    if (host_.ReceiveResponseCancelled(chunk, static_cast<LONG>(n), false)) return Cancel();
  }
  return true;
}

// Returns 0 for a closed peer, a failure and a cancel alike. On a cancel the bytes move to spill
// and the count is withheld, or they would be read twice: 5,000 bytes received grow spill by 5,000
// and still return 0.
size_t Transport::ReceiveInto(char* buffer, size_t size, std::string* spill) {
  // The qualified name picks the base version; a plain call would dispatch back here and recurse
  // without end.
  if (filter_) return ChunkSource::ReceiveInto(buffer, size, spill);
  long n = SocketRecv(buffer, size);
  if (n <= 0) return 0;
  if (!host_.InReceivingDataStream()) {
    host_.RecordTransportText(buffer, static_cast<size_t>(n));
    if (host_.ReceiveResponseCancelled(buffer, static_cast<LONG>(n), false)) {
      spill->append(buffer, static_cast<size_t>(n));  // read next, in order
      Cancel();
      return 0;
    }
  }
  return static_cast<size_t>(n);
}

// Bytes held in either place have already left the socket, so a poll would not report them; a wait
// has to ask here first.
bool Transport::HasBuffered() {
  return (reader_ && !reader_->CarryOver().empty()) || (filter_ && filter_->HasBuffered());
}

void Transport::DiscardCarried() {
  if (reader_) reader_->DiscardCarryOver();
}

Transport::WaitResult Transport::WaitForData(int wakeFd, int millis) {
  if (HasBuffered()) return WaitResult::kData;
  pollfd fds[2] = {{socket_.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int n;
  while ((n = ::poll(fds, wakeFd >= 0 ? 2 : 1, millis)) < 0 && errno == EINTR) {
  }
  if (n < 0) {
    sys::SetLastError(sys::ErrnoToWin32(errno));
    return WaitResult::kFailed;
  }
  // Unlike the other waits, this one does not call SetTimedOut; the caller learns of the time-out
  // from the result.
  if (n == 0) {
    sys::SetLastError(net::WSAETIMEDOUT);
    return WaitResult::kTimedOut;
  }
  // Data (or the peer's end, which the receive then reports) goes first.
  if (fds[0].revents) return WaitResult::kData;
  // Reached only when the socket shows nothing, so the event came from wakeFd. The descriptor is
  // not read here and stays readable for the next wait.
  return WaitResult::kWoken;
}

bool Transport::RecvExact(char* buffer, size_t count) {
  if (count == 0 || !buffer) return true;
  // Carried-over bytes arrived before those still in the socket, so they go first. With count 10
  // and 4 carried over, the loop asks the socket for 6, then for 4 if 2 came. Each receive has a
  // time-out of its own, so none limits the whole read.
  size_t got = reader_ ? reader_->TakeCarried(buffer, count) : 0;
  while (got < count) {
    long n = SocketRecv(buffer + got, count - got);
    if (n <= 0) {
      if (sys::GetLastError() == 0) sys::SetLastError(net::WSAETIMEDOUT);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

bool Transport::PeekUntil(const char* terminator, std::string* text) {
  text->clear();
  size_t window = kPeekWindowStep;
  long previous = -1;
  int64_t start = host_.GetClock().NowMillis();
  for (;;) {
    net::PollResult polled = socket_.PollReadable(kPollStepMicros);
    if (polled == net::PollResult::kFailed) return false;
    bool fresh = false;
    if (polled == net::PollResult::kReady) {
      std::vector<char> buffer(window);
      long n = socket_.Peek(buffer.data(), buffer.size());
      if (n == 0) sys::SetLastError(net::WSAETIMEDOUT);
      if (n <= 0) return false;
      text->assign(buffer.data(), static_cast<size_t>(n));
      if (text->find(terminator) != std::string::npos) return true;
      // Tested after the search, so a terminator within the last allowed bytes still succeeds.
      if (static_cast<size_t>(n) >= kMaxPeek) {
        sys::SetLastError(net::WSAEMSGSIZE);
        return false;
      }
      if (n != previous) {
        previous = n;
        // The window grows whenever the count changes. With 600 bytes pending the peeks return
        // 256, 512 and 600; a fourth returns 600 again, which is nothing new and leads to the
        // pause.
        window += kPeekWindowStep;
        fresh = true;
      }
    }
    // Nothing new pending: the socket stays readable, so pause as a receive
    // does instead of spinning on the same bytes.
    if (!fresh) {
      if (host_.IdleCancelled()) return Cancel();
      host_.GetClock().SleepMillis(kReceivePauseMillis);
    }
    // start is not renewed when bytes arrive, so the time-out covers the whole search for the
    // terminator.
    if (Expired(start)) {
      sys::SetLastError(net::WSAETIMEDOUT);
      host_.SetTimedOut();
      return false;
    }
  }
}

}  // namespace qp::client
