// Inside libcomrt: the single-threaded apartment object and the calls
// into it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/com/apartment.h"

namespace qp::com {

// One single-threaded apartment: its owning thread and the queue of calls
// other threads made on its objects.
class Apartment {
 public:
  Apartment();
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

  bool OwnedByCaller() const { return std::this_thread::get_id() == owner_; }
  // Queues run; false (nothing queued) once the apartment has ended. What
  // is still queued when it ends gets abandon instead (on the ending thread).
  bool Post(std::function<void()> run, std::function<void()> abandon);
  // On the owning thread: runs what is queued; the number run.
  int RunQueued();
  // On the owning thread, at its last CoUninitialize.
  void Close();
  int WakeFd() const { return wakeFd_; }

 private:
  struct Queued {
    std::function<void()> run;
    std::function<void()> abandon;
  };
  std::thread::id owner_;
  int wakeFd_;
  std::mutex lock_;
  std::deque<Queued> queue_;
  bool closed_ = false;
};

using ApartmentRef = std::shared_ptr<Apartment>;

// The calling thread's single-threaded apartment; null in the
// multithreaded apartment or outside any.
ApartmentRef CurrentSta();

// Runs call on home's thread (directly when that is the caller) and waits,
// running the caller's own queued calls meanwhile; RPC_E_DISCONNECTED when
// home has ended before the call ran.
HRESULT CallIn(const ApartmentRef& home, const std::function<HRESULT()>& call);
// Releases object on home's thread without waiting (directly when home is
// the caller's or has ended).
void ReleaseIn(const ApartmentRef& home, IUnknown* object);

}  // namespace qp::com
