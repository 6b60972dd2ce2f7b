// One running new-mail wait: the two events that carry new mail and the
// worker's end to the host, the protocol's bookkeeping, and the wake-up
// descriptor through which the host interrupts the worker's waits at once.
// Shared by the client and its worker, so whichever lets go last frees it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/com/types.h"

namespace qp::client {

struct WaitState {
  enum class Outcome { kNewMail, kWorkerEnded, kTimedOut };

  WaitState();
  ~WaitState();
  WaitState(const WaitState&) = delete;
  WaitState& operator=(const WaitState&) = delete;

  // False when the wake-up descriptor could not be made (errno kept).
  bool Valid() const { return wakeFd >= 0; }

  // The manual-reset events: once set, they stay set.
  void SetNewMail();
  void SetWorkerEnded();
  bool WorkerEnded();
  // The new-mail event first, the worker's end second; millis below 1
  // waits without limit.
  Outcome WaitAny(LONG millis);
  // The worker's end within millis.
  bool WaitWorkerEnded(int millis);

  // Makes the wake-up descriptor readable (it stays so): the worker then
  // looks at the stop flag.
  void Wake();
  // Sleeps up to millis unless woken; true when woken.
  bool Nap(int millis) const;

  std::string id;         // the tag of the running IDLE
  std::string watermark;  // the event watermark of a subscription
  int64_t started = 0;    // seconds, set by the worker
  LONG endTimeout = 60;   // Timeout of the client once the wait has ended
  LONG renewal = 600;
  LONG existsCount = 0;   // the message count kept while IDLE runs

  // Written under the client's wait lock; the worker reads stop without it.
  std::atomic<bool> stop{false};
  std::atomic<bool> renewing{false};
  // The host sent DONE for the running IDLE, so the worker must read its
  // completion before it ends (set with stop, under the wait lock).
  std::atomic<bool> doneSent{false};
  // The worker has read the completion of its IDLE (worker only).
  bool completionSeen = false;

  int wakeFd = -1;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool newMail_ = false;
  bool workerEnded_ = false;
};

}  // namespace qp::client
