// Per-thread apartment bookkeeping: how often the thread entered, in which
// model, and, for a single-threaded apartment, the queue of calls other
// threads make on its objects.
#include "platform/com/activation.h"
#include "platform/com/apartment_internal.h"

namespace {

struct ThreadApartment {
  unsigned entries = 0;
  DWORD model = COINIT_MULTITHREADED;
  qp::com::ApartmentRef sta;
};

thread_local ThreadApartment t_apartment;

DWORD ModelOf(DWORD coinit) { return coinit & COINIT_APARTMENTTHREADED; }

}  // namespace

namespace qp::com {

bool InApartment() { return t_apartment.entries > 0; }

ApartmentRef CurrentSta() { return t_apartment.entries > 0 ? t_apartment.sta : nullptr; }

}  // namespace qp::com

extern "C" {

COMRT_API HRESULT CoInitializeEx(void* reserved, DWORD coinit) {
  if (reserved) return E_INVALIDARG;
  ThreadApartment& apt = t_apartment;
  if (apt.entries > 0 && apt.model != ModelOf(coinit)) return RPC_E_CHANGED_MODE;
  if (apt.entries > 0) return ++apt.entries, S_FALSE;
  apt.model = ModelOf(coinit);
  if (apt.model == COINIT_APARTMENTTHREADED) apt.sta = std::make_shared<qp::com::Apartment>();
  apt.entries = 1;
  return S_OK;
}

COMRT_API HRESULT CoInitialize(void* reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

COMRT_API void CoUninitialize() {
  // An unbalanced extra call is ignored, as Windows does.
  ThreadApartment& apt = t_apartment;
  if (apt.entries == 0 || --apt.entries > 0) return;
  if (apt.sta) {
    // Callers still waiting learn that the apartment is gone.
    apt.sta->Close();
    apt.sta.reset();
  }
}

}
