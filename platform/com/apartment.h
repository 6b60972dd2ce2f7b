// Apartments, the global interface table and calls between apartments.
// A thread that enters a single-threaded apartment owns a queue: calls
// other threads make on its objects (through interfaces they fetched from
// the global interface table) wait in that queue and run on the owning
// thread while it waits in the runtime: CoWaitForMultipleHandles, or any
// wait of the component built on it. The multithreaded apartment has no
// queue; its objects are called on the caller's thread.
#pragma once

#include "platform/com/unknown.h"

QP_DEFINE_IID(IID_IGlobalInterfaceTable, 0x00000146, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
QP_DEFINE_IID(CLSID_StdGlobalInterfaceTable, 0x00000323, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);

struct IGlobalInterfaceTable : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) = 0;
};

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr HRESULT RPC_S_CALLPENDING = HResult(0x80010115);
constexpr HRESULT RPC_E_DISCONNECTED = HResult(0x80010108);
constexpr HRESULT RPC_E_WRONG_THREAD = HResult(0x8001010E);

extern "C" {
// Waits until one of the descriptors is readable (or has hung up) or the
// time-out (milliseconds, INFINITE for none) passes. In a single-threaded
// apartment the calls queued for it run meanwhile. S_OK with the index of
// the first ready descriptor, RPC_S_CALLPENDING on time-out, E_INVALIDARG
// for bad arguments, or the poll error as 0x8007xxxx. flags is reserved (0).
COMRT_API HRESULT CoWaitForMultipleHandles(DWORD flags, DWORD timeout, ULONG count, const int* handles,
                                           DWORD* index);
}

namespace qp::com {

// The process's one table (not counted; it lives as long as the runtime).
// Across apartments only IUnknown and IDispatch can be fetched: the result
// is a proxy whose every call runs on the registering thread.
COMRT_API IGlobalInterfaceTable* GlobalInterfaceTable();

// Runs the calls queued for this thread's apartment now; the number run.
COMRT_API int RunQueuedCalls();

}  // namespace qp::com
