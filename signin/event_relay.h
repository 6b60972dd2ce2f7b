// The one event of a listener's worker, told to every sink of the host on
// the host's own thread: the worker reaches the relay through the global
// interface table, so its call waits until the host's thread waits in the
// runtime. Once it has told them, the relay lets the sinks and the
// listener go, on that same thread.
#pragma once

#include <atomic>
#include <vector>

#include "frame/com_ptr.h"
#include "platform/com/oleauto.h"

namespace qp::signin {

class EventRelay final : public IDispatch {
 public:
  // sender: the listener, which the relay keeps alive until it has fired.
  EventRelay(IDispatch* sender, std::vector<qp::frame::ComPtr<IUnknown>> sinks);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // The event id, with its text as the one argument.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excep, UINT* argErr) override;

 private:
  ~EventRelay() = default;
  std::atomic<ULONG> refs_{1};
  qp::frame::ComPtr<IDispatch> sender_;
  std::vector<qp::frame::ComPtr<IUnknown>> sinks_;
};

}  // namespace qp::signin
