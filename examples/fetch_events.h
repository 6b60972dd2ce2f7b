// The example host's sink for _IMailClientEvents: shows the download
// progress of OnReceivingDataStream and answers every event with Cancel
// once Ctrl-C was pressed, which makes the running operation stop.
#pragma once

#include <csignal>

#include "QuillpostObj.h"

namespace fetch {

// Set by the SIGINT handler.
extern volatile std::sig_atomic_t g_interrupted;
void InstallInterruptHandler();

class ClientEvents final : public IDispatch {
 public:
  ClientEvents() = default;
  ~ClientEvents() { Unadvise(); }
  ClientEvents(const ClientEvents&) = delete;
  ClientEvents& operator=(const ClientEvents&) = delete;

  bool Advise(IUnknown* client);
  void Unadvise();
  // Ends a progress line left open on the terminal.
  void EndProgress();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on main's stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override;

 private:
  void ShowProgress(const DISPPARAMS& params);

  ULONG refs_ = 0;
  IConnectionPoint* point_ = nullptr;
  DWORD cookie_ = 0;
  bool lineOpen_ = false;
};

}  // namespace fetch
