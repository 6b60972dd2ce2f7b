// HttpListener: the loopback HTTP listener that captures the redirect of
// an OAuth 2.0 sign-in, on the host's thread (GetRequestUrl) or on a
// worker that reports through _ILocalHttpListenerEvents. The events reach
// the host's sinks on the host's own thread: the worker's calls wait until
// that thread waits in the runtime. No member raises an error; failures
// keep a Windows or Winsock number that GetLastError spells out.
#pragma once

#include <atomic>
#include <memory>

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/connection_point.h"
#include "frame/dispatch_impl.h"
#include "signin/local_http_server.h"

class CHttpListener : public qp::frame::ComObjectRoot,
                      public qp::frame::IDispatchImpl<IHttpListener, &IID_IHttpListener>,
                      public qp::frame::ConnectionPointContainerImpl<&DIID__ILocalHttpListenerEvents> {
 public:
  void* GetInterface(REFIID riid);
  void FinalRelease();

  HRESULT STDMETHODCALLTYPE Create(BSTR IPv4Address, LONG Port, LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE GetRequestUrl(LONG Timeout, LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE SendResponse(BSTR ResponseCode, BSTR ContentType, BSTR Content, LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_RequestUrl(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ListenPort(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE GetLastError(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE ClearUrl() override;
  HRESULT STDMETHODCALLTYPE BeginGetRequestUrl(LONG* pVal) override;

  // What a worker needs: the object, and the relay (with its entry in the
  // global interface table, 0 when none) that tells the sinks and keeps
  // the object alive.
  struct WorkerJob {
    CHttpListener* listener = nullptr;
    IDispatch* relay = nullptr;
    DWORD relayCookie = 0;
  };

 private:
  friend void HttpListenerWorker(WorkerJob job);
  // True (the thread's last error 170) while a worker owns the sockets.
  bool Busy() const;
  void StoreLastError();
  bool StartWorker();

  std::unique_ptr<qp::signin::LocalHttpServer> m_Server;
  std::atomic<DWORD> m_LastError{0};
  std::atomic<bool> m_WorkerRunning{false};
};

// The worker's thread: one read (as long as it only times out), one event.
void HttpListenerWorker(CHttpListener::WorkerJob job);
