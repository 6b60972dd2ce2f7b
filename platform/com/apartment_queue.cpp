// The queue of a single-threaded apartment, the cross-apartment call, and
// the runtime's wait that runs queued calls while it waits.
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/com/apartment_internal.h"

namespace qp::com {

namespace {

void Signal(int fd) {
  const uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Drain(int fd) {
  uint64_t count = 0;
  while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

int64_t NowMillis() {
  struct timespec now = {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// What is left of the time-out, for poll (-1: no limit).
int Remaining(DWORD timeout, int64_t start) {
  if (timeout == INFINITE) return -1;
  const int64_t left = static_cast<int64_t>(timeout) - (NowMillis() - start);
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

Apartment::Apartment()
    : owner_(std::this_thread::get_id()), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Apartment::~Apartment() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool Apartment::Post(std::function<void()> run, std::function<void()> abandon) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return false;
    queue_.push_back({std::move(run), std::move(abandon)});
  }
  Signal(wakeFd_);
  return true;
}

int Apartment::RunQueued() {
  Drain(wakeFd_);
  int count = 0;
  while (true) {
    Queued next;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (queue_.empty()) return count;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    next.run();
    ++count;
  }
}

void Apartment::Close() {
  std::deque<Queued> left;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    left.swap(queue_);
  }
  for (Queued& q : left) q.abandon();
}

namespace {

// One call waiting for its apartment: the result and a descriptor that
// becomes readable when it is known.
struct PendingCall {
  PendingCall() : doneFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~PendingCall() { ::close(doneFd); }
  // The atomic hands over, with the result, all that the call wrote.
  void Finish(HRESULT hr) {
    result.store(hr, std::memory_order_release);
    Signal(doneFd);
  }
  int doneFd;
  std::atomic<HRESULT> result{kRunning};
  static constexpr HRESULT kRunning = HResult(0x8001FFFF);
};

}  // namespace

HRESULT CallIn(const ApartmentRef& home, const std::function<HRESULT()>& call) {
  if (!home || home->OwnedByCaller()) return call();
  auto pending = std::make_shared<PendingCall>();
  if (pending->doneFd < 0) return E_OUTOFMEMORY;
  // The call runs while this thread waits below, so call's captures live.
  if (!home->Post([pending, &call] { pending->Finish(call()); },
                  [pending] { pending->Finish(RPC_E_DISCONNECTED); })) {
    return RPC_E_DISCONNECTED;
  }
  // Only a finished call ends the wait: the queued one refers to call.
  DWORD index = 0;
  HRESULT hr = PendingCall::kRunning;
  while ((hr = pending->result.load(std::memory_order_acquire)) == PendingCall::kRunning) {
    CoWaitForMultipleHandles(0, INFINITE, 1, &pending->doneFd, &index);
  }
  return hr;
}

void ReleaseIn(const ApartmentRef& home, IUnknown* object) {
  if (!object) return;
  if (!home || home->OwnedByCaller() || !home->Post([object] { object->Release(); }, [object] { object->Release(); })) {
    object->Release();
  }
}

int RunQueuedCalls() {
  const ApartmentRef sta = CurrentSta();
  return sta ? sta->RunQueued() : 0;
}

}  // namespace qp::com

namespace {

// Polls the descriptors (and the apartment's wake-up one last); the index
// of a ready one, count for the wake-up, -1 on time-out, -2 on error.
int PollOnce(std::vector<struct pollfd>& fds, ULONG count, int timeoutMs) {
  const int n = ::poll(fds.data(), fds.size(), timeoutMs);
  if (n < 0) return errno == EINTR ? -1 : -2;
  for (ULONG i = 0; i < count; ++i) {
    if (fds[i].revents) return static_cast<int>(i);
  }
  return n > 0 ? static_cast<int>(count) : -1;
}

}  // namespace

extern "C" {

COMRT_API HRESULT CoWaitForMultipleHandles(DWORD flags, DWORD timeout, ULONG count, const int* handles,
                                           DWORD* index) {
  if (flags != 0 || !index || (count > 0 && !handles)) return E_INVALIDARG;
  const qp::com::ApartmentRef sta = qp::com::CurrentSta();
  std::vector<struct pollfd> fds;
  for (ULONG i = 0; i < count; ++i) fds.push_back({handles[i], POLLIN, 0});
  if (sta) fds.push_back({sta->WakeFd(), POLLIN, 0});
  const int64_t start = qp::com::NowMillis();
  while (true) {
    if (sta) sta->RunQueued();
    const int ready = PollOnce(fds, count, qp::com::Remaining(timeout, start));
    if (ready == -2) return HResult(0x80070000u | static_cast<unsigned>(errno));
    if (ready >= 0 && static_cast<ULONG>(ready) < count) return *index = ready, S_OK;
    if (ready == -1 && qp::com::Remaining(timeout, start) == 0) return RPC_S_CALLPENDING;
  }
}

}
