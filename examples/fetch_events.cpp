/*
 * Receives the mail client's events through a COM connection point, shows download progress on
 * stderr and turns an interrupt into a cancel. The signal handler only sets g_interrupted; the
 * next event that reaches Invoke passes it on through its Cancel argument, so a cancel takes
 * effect only when the client fires an event. Advise connects the sink, and Unadvise ends the
 * connection and releases the point.
 */
#include "examples/fetch_events.h"

#include <unistd.h>

#include <cstdio>

namespace fetch {

volatile std::sig_atomic_t g_interrupted = 0;

namespace {

void OnInterrupt(int) { g_interrupted = 1; }

// A variant of another type counts as 0, so its union is not misread as a number.
LONG LongOf(const VARIANT& v) { return V_VT(&v) == VT_I4 ? v.lVal : 0; }

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked wait returns and fires OnIdle
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

bool ClientEvents::Advise(IUnknown* client) {
  IConnectionPointContainer* container = nullptr;
  if (FAILED(client->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
    return false;
  }
  HRESULT hr = container->FindConnectionPoint(DIID__IMailClientEvents, &point_);
  container->Release();
  if (SUCCEEDED(hr)) hr = point_->Advise(this, &cookie_);
  // Covers both failures: no point was found, or one was found but not connected and still has to
  // be released.
  if (FAILED(hr)) Unadvise();
  return SUCCEEDED(hr);
}

void ClientEvents::Unadvise() {
  if (!point_) return;
  if (cookie_) point_->Unadvise(cookie_);
  point_->Release();
  point_ = nullptr;
  cookie_ = 0;
}

void ClientEvents::EndProgress() {
  if (lineOpen_) std::fputs("\n", stderr);
  lineOpen_ = false;
}

HRESULT ClientEvents::QueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IMailClientEvents) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT ClientEvents::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

void ClientEvents::ShowProgress(const DISPPARAMS& params) {
  // Arguments arrive last first: Cancel, Total, Received, oInfo, oSender.
  if (params.cArgs < 5) return;
  LONG received = LongOf(params.rgvarg[2]);
  LONG total = LongOf(params.rgvarg[1]);
  // On a terminal the line is rewritten in place and stays open until EndProgress. Elsewhere only
  // the end is reported: 4,096 of 8,192 bytes prints nothing, 8,192 of 8,192 prints one line.
  if (::isatty(STDERR_FILENO)) {
    std::fprintf(stderr, "\r  receiving %ld of %ld bytes", static_cast<long>(received), static_cast<long>(total));
    lineOpen_ = true;
  } else if (received == total) {
    std::fprintf(stderr, "  received %ld bytes\n", static_cast<long>(received));
  }
}

HRESULT ClientEvents::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                             UINT*) {
  if (flags != DISPATCH_METHOD || !params || params->cArgs < 2) return DISP_E_MEMBERNOTFOUND;
  if (dispid == DISPID__IMailClientEvents_OnReceivingDataStream) ShowProgress(*params);
  // Arguments come in reverse order, so Cancel, the last parameter, is at index 0.
  VARIANT& cancel = params->rgvarg[0];
  if (g_interrupted && V_VT(&cancel) == (VT_BYREF | VT_BOOL) && cancel.pboolVal) *cancel.pboolVal = VARIANT_TRUE;
  return S_OK;
}

}  // namespace fetch
