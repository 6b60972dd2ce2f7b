// The listener's worker thread. It reaches the host's sinks only through
// an event relay registered in the global interface table, so its one
// event runs on the host's thread, and the references it held (the
// listener's and the sinks') are let go there too.
#include <thread>

#include "base/error_record.h"
#include "base/string_convert.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "platform/com/apartment.h"
#include "platform/core/win_errors.h"
#include "platform/sys/lasterror.h"
#include "signin/event_relay.h"
#include "signin/http_listener.h"

namespace {

using qp::com::GlobalInterfaceTable;

void Fire(const CHttpListener::WorkerJob& job, DISPID event, const std::string& text) {
  qp::frame::ComPtr<IDispatch> relay;
  if (job.relayCookie) {
    GlobalInterfaceTable()->GetInterfaceFromGlobal(job.relayCookie, IID_IDispatch, relay.put_void());
  } else {
    relay = qp::frame::ComPtr<IDispatch>::Share(job.relay);
  }
  if (!relay) return;
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = StringToBstr(text.c_str(), 65001);
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  // Waits until the host's thread runs it (or its apartment has ended).
  relay->Invoke(event, IID_NULL, 0x400, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  VariantClear(&arg);
}

void LetGo(const CHttpListener::WorkerJob& job) {
  if (job.relayCookie) GlobalInterfaceTable()->RevokeInterfaceFromGlobal(job.relayCookie);
  job.relay->Release();
}

}  // namespace

void HttpListenerWorker(CHttpListener::WorkerJob job) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::string url;
  bool read = false;
  // A peer that left before its head was complete is dropped; the next one is accepted.
  while (!(read = job.listener->m_Server->ReadHttpRequest(&url, -1)) &&
         qp::sys::GetLastError() == static_cast<DWORD>(WSAETIMEDOUT)) {
  }
  const DWORD code = qp::sys::GetLastError();
  // Cleared before the event, so that a handler may start the next wait.
  job.listener->m_WorkerRunning = false;
  Fire(job, read ? 1 : 2, read ? url : ErrorRecord::FormatNativeError(code));
  LetGo(job);
  CoUninitialize();
}

bool CHttpListener::StartWorker() {
  WorkerJob job;
  job.listener = this;
  // The relay holds the worker's reference to the listener until it has fired.
  job.relay = new qp::signin::EventRelay(static_cast<IHttpListener*>(this), EventPoint().Sinks());
  if (FAILED(GlobalInterfaceTable()->RegisterInterfaceInGlobal(job.relay, IID_IDispatch, &job.relayCookie))) {
    job.relayCookie = 0;  // no apartment here to route to: the worker calls it itself
  }
  try {
    std::thread(HttpListenerWorker, job).detach();
    return true;
  } catch (const std::system_error&) {
    LetGo(job);
    return false;
  }
}
