#include "signin/event_relay.h"

namespace qp::signin {

EventRelay::EventRelay(IDispatch* sender, std::vector<qp::frame::ComPtr<IUnknown>> sinks)
    : sender_(qp::frame::ComPtr<IDispatch>::Share(sender)), sinks_(std::move(sinks)) {}

HRESULT EventRelay::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = riid == IID_IUnknown || riid == IID_IDispatch ? static_cast<IDispatch*>(this) : nullptr;
  if (!*ppv) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG EventRelay::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT EventRelay::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

// Walks the sinks in order; the text comes first in the arguments and the
// sender second, as dispatch calls order them.
HRESULT EventRelay::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  if (!params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) return E_INVALIDARG;
  VARIANT args[2];
  args[0] = params->rgvarg[0];
  VariantInit(&args[1]);
  args[1].vt = VT_DISPATCH;
  args[1].pdispVal = sender_.get();
  DISPPARAMS event = {args, nullptr, 2, 0};
  for (const auto& sink : sinks_) {
    qp::frame::ComPtr<IDispatch> target;
    if (sink && SUCCEEDED(sink->QueryInterface(IID_IDispatch, target.put_void())) && target) {
      target->Invoke(id, IID_NULL, 0x400, DISPATCH_METHOD, &event, nullptr, nullptr, nullptr);
    }
  }
  // One event per worker: what the relay held goes now, on this thread.
  sinks_.clear();
  sender_.Reset();
  return S_OK;
}

}  // namespace qp::signin
