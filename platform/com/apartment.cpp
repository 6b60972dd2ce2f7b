// Per-thread apartment bookkeeping: how often the thread entered, and in
// which model. Only in-process servers exist, so nothing is marshalled.
#include "platform/com/activation.h"

namespace {

struct Apartment {
  unsigned entries = 0;
  DWORD model = COINIT_MULTITHREADED;
};

thread_local Apartment t_apartment;

DWORD ModelOf(DWORD coinit) { return coinit & COINIT_APARTMENTTHREADED; }

}  // namespace

namespace qp::com {

bool InApartment() { return t_apartment.entries > 0; }

}  // namespace qp::com

extern "C" {

COMRT_API HRESULT CoInitializeEx(void* reserved, DWORD coinit) {
  if (reserved) return E_INVALIDARG;
  Apartment& apt = t_apartment;
  if (apt.entries > 0 && apt.model != ModelOf(coinit)) return RPC_E_CHANGED_MODE;
  apt.model = ModelOf(coinit);
  return apt.entries++ == 0 ? S_OK : S_FALSE;
}

COMRT_API HRESULT CoInitialize(void* reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

COMRT_API void CoUninitialize() {
  // An unbalanced extra call is ignored, as Windows does.
  if (t_apartment.entries > 0) --t_apartment.entries;
}

}
