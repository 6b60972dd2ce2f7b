// Companion objects of the component's own classes are made only through
// activation by class id, exactly as a host makes them, never by
// constructing the class: they work where activation works.
#pragma once

#include "platform/com/activation.h"

namespace qp::frame {

// Null in *out when activation fails; the status says why.
template <class Itf>
HRESULT CreateCompanion(REFCLSID clsid, REFIID iid, Itf** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(out));
}

}  // namespace qp::frame
