// A sink for _IMailClientEvents that records every event with its
// arguments, and can answer Cancel with a chosen value. Header-only so any
// client test folder can use it.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "platform/com/unknown.h"

namespace qp::test {

struct RecordedEvent {
  std::string name;                // "OnIdle" ...
  std::vector<std::string> args;   // declared order, Cancel left out (see below)
  IDispatch* sender = nullptr;     // oSender as received
  VARIANT_BOOL cancelSeen = 0;     // Cancel as the handler found it
  std::thread::id thread;
};

class EventSink final : public IDispatch {
 public:
  EventSink() = default;
  ~EventSink() { Unadvise(); }  // the client must not keep a sink that is gone
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  // Cancel is set to this value by the handlers of these events.
  std::map<std::string, VARIANT_BOOL> cancelWith;
  std::vector<RecordedEvent> events;
  // Runs inside every handler, with the event's name (a host's own work).
  std::function<void(const std::string&)> onEvent;

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const RecordedEvent& e : events) names.push_back(e.name);
    return names;
  }

  // Advises on the client's connection point; Unadvise undoes it.
  bool Advise(IUnknown* client) {
    qp::frame::ComPtr<IConnectionPointContainer> container;
    if (FAILED(client->QueryInterface(IID_IConnectionPointContainer, container.put_void()))) return false;
    if (FAILED(container->FindConnectionPoint(DIID__IMailClientEvents, point_.put()))) return false;
    return SUCCEEDED(point_->Advise(this, &cookie_));
  }
  void Unadvise() {
    if (point_) point_->Unadvise(cookie_);
    point_.Reset();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IMailClientEvents) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the test's stack

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    static const std::map<DISPID, std::string> kNames = {
        {1, "OnIdle"},         {2, "OnConnected"},      {3, "OnQuit"},
        {4, "OnSendCommand"},  {5, "OnReceiveResponse"}, {6, "OnSecuring"},
        {7, "OnAuthorized"},   {8, "OnSendingDataStream"}, {9, "OnReceivingDataStream"}};
    auto name = kNames.find(dispid);
    if (name == kNames.end() || flags != DISPATCH_METHOD || !params || params->cArgs < 2) {
      return DISP_E_MEMBERNOTFOUND;
    }
    RecordedEvent e;
    e.name = name->second;
    e.thread = std::this_thread::get_id();
    // Arguments come last first: Cancel at 0, oSender at the end.
    VARIANT& cancel = params->rgvarg[0];
    VARIANT& sender = params->rgvarg[params->cArgs - 1];
    if (V_VT(&sender) == VT_DISPATCH) e.sender = sender.pdispVal;
    for (UINT i = params->cArgs - 1; i-- > 1;) e.args.push_back(Describe(params->rgvarg[i]));
    if (V_VT(&cancel) == (VT_BYREF | VT_BOOL) && cancel.pboolVal) {
      e.cancelSeen = *cancel.pboolVal;
      auto answer = cancelWith.find(e.name);
      if (answer != cancelWith.end()) *cancel.pboolVal = answer->second;
    } else {
      e.args.push_back("(Cancel is not a VT_BYREF|VT_BOOL)");
    }
    events.push_back(e);
    if (onEvent) onEvent(e.name);
    return S_OK;
  }

 private:
  // "I4:5", "BOOL:TRUE", "BYTES:text", "DISPATCH" / "DISPATCH:null".
  static std::string Describe(const VARIANT& v) {
    switch (V_VT(&v)) {
      case VT_I4: return "I4:" + std::to_string(v.lVal);
      case VT_BOOL: return v.boolVal == VARIANT_TRUE ? "BOOL:TRUE" : v.boolVal == VARIANT_FALSE ? "BOOL:FALSE" : "BOOL:?";
      case VT_DISPATCH: return v.pdispVal ? "DISPATCH" : "DISPATCH:null";
      case VT_EMPTY: return "EMPTY";
      case VT_ARRAY | VT_UI1: {
        void* data = nullptr;
        if (!v.parray || FAILED(SafeArrayAccessData(v.parray, &data))) return "BYTES:?";
        std::string bytes(static_cast<const char*>(data), v.parray->rgsabound[0].cElements);
        SafeArrayUnaccessData(v.parray);
        return "BYTES:" + bytes;
      }
      default: return "VT:" + std::to_string(V_VT(&v));
    }
  }

  std::atomic<ULONG> refs_{1};
  qp::frame::ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

}  // namespace qp::test
