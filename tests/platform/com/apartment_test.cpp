// Apartments and the global interface table: a single-threaded
// apartment's objects fetched by another thread are called on their own
// thread, when it waits in the runtime; an apartment that ends sets its
// waiting callers free.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/apartment.h"
#include "platform/com/oleauto.h"

namespace {

using qp::com::GlobalInterfaceTable;

// Records the threads its calls and its last release ran on.
class ThreadSink : public IDispatch {
 public:
  // The output is written on both paths, null for an unknown interface, and a successful query
  // adds a reference that the caller must release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown || riid == IID_IDispatch ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Reaching zero does not delete anything, because the tests keep their sinks on the stack. The
  // count is there to be compared with its starting value of 1. Each release overwrites the
  // recorded thread, so the latest one shows.
  ULONG STDMETHODCALLTYPE Release() override {
    releasedOn = std::this_thread::get_id();
    return --refs;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
    return *ids = 7, S_OK;
  }
  // Id 99 fails with a description attached; other ids succeed. Thread and argument count are
  // recorded before that choice, so a failing call overwrites what an earlier one left.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    calledOn = std::this_thread::get_id();
    lastArgs = params ? params->cArgs : 0;
    if (id != 99) return S_OK;
    ICreateErrorInfo* create = nullptr;
    CreateErrorInfo(&create);
    create->SetDescription(const_cast<LPOLESTR>(u"sink failed"));
    IErrorInfo* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    // SetErrorInfo keeps a reference of its own for the current thread, so both local references
    // are released afterwards.
    SetErrorInfo(0, info);
    info->Release();
    create->Release();
    return E_FAIL;
  }

  std::atomic<ULONG> refs{1};
  // The default id stands for no thread, which lets a test prove that no call arrived.
  std::atomic<std::thread::id> calledOn{};
  std::atomic<std::thread::id> releasedOn{};
  std::atomic<UINT> lastArgs{0};
};

// A descriptor a worker makes readable when it is done.
struct Done {
  Done() : fd(::eventfd(0, EFD_CLOEXEC)) {}
  ~Done() { ::close(fd); }
  void Set() const {
    // An eventfd takes writes of eight bytes. The counter starts at zero, so the descriptor is not
    // readable until this adds one.
    const uint64_t one = 1;
    EXPECT_EQ(::write(fd, &one, sizeof one), 8);
  }
  int fd;
};

class ApartmentTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
  void TearDown() override {
    // A test that ends the apartment itself clears the flag, so the entry made in SetUp is not
    // undone twice.
    if (initialized_) CoUninitialize();
  }
  // Waits in the runtime until the worker is done, running its calls.
  void WaitFor(const Done& done) {
    // Starts at a value that cannot be a valid index for one handle, so the check below shows it
    // was written.
    DWORD index = 9;
    ASSERT_EQ(CoWaitForMultipleHandles(0, INFINITE, 1, &done.fd, &index), S_OK);
    EXPECT_EQ(index, 0u);
  }
  // Callers must see the cookie revoked before their sink goes out of scope, since the sink is a
  // stack object.
  DWORD Register(IUnknown* object) {
    DWORD cookie = 0;
    EXPECT_EQ(GlobalInterfaceTable()->RegisterInterfaceInGlobal(object, IID_IDispatch, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    return cookie;
  }
  bool initialized_ = true;
};

TEST_F(ApartmentTest, ModelsAndNesting) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  // Balances the S_FALSE entry. The refused one counted nothing, so the entry from SetUp is left
  // for TearDown.
  CoUninitialize();
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
    CoUninitialize();  // unbalanced: ignored
  }).join();
}

TEST_F(ApartmentTest, SameApartmentGetsTheObjectItself) {
  ThreadSink sink;
  const DWORD cookie = Register(&sink);
  IDispatch* fetched = nullptr;
  ASSERT_EQ(GlobalInterfaceTable()->GetInterfaceFromGlobal(cookie, IID_IDispatch, reinterpret_cast<void**>(&fetched)),
            S_OK);
  EXPECT_EQ(fetched, &sink);
  fetched->Release();
  void* none = &sink;
  // No such cookie was handed out in this test, so the lookup must fail and clear the output.
  EXPECT_EQ(GlobalInterfaceTable()->GetInterfaceFromGlobal(cookie + 1000, IID_IDispatch, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(GlobalInterfaceTable()->RevokeInterfaceFromGlobal(cookie), S_OK);
  EXPECT_EQ(GlobalInterfaceTable()->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
  // Back at the starting count: registering, fetching, releasing and revoking cancel out.
  EXPECT_EQ(sink.refs, 1u);
}

TEST_F(ApartmentTest, WorkerCallsRunOnTheOwningThreadWhileItWaits) {
  ThreadSink sink;
  const DWORD cookie = Register(&sink);
  Done done;
  // Both start at values that differ from the expected ones, so calls that never ran cannot pass.
  HRESULT invoked = E_UNEXPECTED, failed = S_OK;
  std::string description;
  IDispatch* seenByWorker = nullptr;
  std::thread worker([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IDispatch* proxy = nullptr;
    GlobalInterfaceTable()->GetInterfaceFromGlobal(cookie, IID_IDispatch, reinterpret_cast<void**>(&proxy));
    seenByWorker = proxy;
    VARIANT arg;
    VariantInit(&arg);
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    invoked = proxy->Invoke(1, IID_NULL, 0x400, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    failed = proxy->Invoke(99, IID_NULL, 0x400, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr);
    IErrorInfo* info = nullptr;
    BSTR text = nullptr;
    // The sink set the error on the owning thread, while this reads it on the worker, so the proxy
    // has to carry it across with the failed result.
    if (GetErrorInfo(0, &info) == S_OK) {
      info->GetDescription(&text);
      description = text ? "sink failed" : "";
      SysFreeString(text);
      info->Release();
    }
    proxy->Release();
    GlobalInterfaceTable()->RevokeInterfaceFromGlobal(cookie);
    CoUninitialize();
    // Signalled last, so the owner keeps serving calls until the worker is finished with the proxy
    // and its apartment.
    done.Set();
  });
  // The wait must come before the join. A plain join would block the owner outside the runtime,
  // and the worker's calls would never be run.
  WaitFor(done);
  worker.join();
  EXPECT_NE(seenByWorker, static_cast<IDispatch*>(&sink));  // a proxy
  EXPECT_EQ(invoked, S_OK);
  EXPECT_EQ(failed, E_FAIL);
  EXPECT_EQ(description, "sink failed");
  // The first call passed one argument, but the second passed null parameters and reset the count
  // to 0.
  EXPECT_EQ(sink.lastArgs, 0u);
  EXPECT_EQ(sink.calledOn.load(), std::this_thread::get_id());
  // The releases the worker caused wait for this thread too.
  qp::com::RunQueuedCalls();
  EXPECT_EQ(sink.releasedOn.load(), std::this_thread::get_id());
  EXPECT_EQ(sink.refs, 1u);
}

TEST_F(ApartmentTest, EndedApartmentFreesItsCallers) {
  ThreadSink sink;
  const DWORD cookie = Register(&sink);
  IDispatch* proxy = nullptr;
  // The owner is blocked in join meanwhile, so fetching the proxy must complete without any call
  // run on the owning thread.
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    GlobalInterfaceTable()->GetInterfaceFromGlobal(cookie, IID_IDispatch, reinterpret_cast<void**>(&proxy));
    CoUninitialize();
  }).join();
  ASSERT_NE(proxy, nullptr);
  HRESULT result = S_OK;
  // The call is queued (or refused) while the owner never waits; its end frees it.
  std::thread caller([&] { result = proxy->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr); });
  // May run before or after the caller's Invoke; both orders must end in RPC_E_DISCONNECTED.
  CoUninitialize();
  initialized_ = false;
  caller.join();
  EXPECT_EQ(result, RPC_E_DISCONNECTED);
  // Still the default id, so the call was dropped and never reached the sink.
  EXPECT_EQ(sink.calledOn.load(), std::thread::id());
  // Releasing and revoking must still give back their references after the owning apartment has
  // ended, as the count of 1 shows.
  proxy->Release();
  GlobalInterfaceTable()->RevokeInterfaceFromGlobal(cookie);
  EXPECT_EQ(sink.refs, 1u);
}

TEST_F(ApartmentTest, WaitReportsTheReadyHandleOrTheTimeOut) {
  Done first, second;
  second.Set();
  const int fds[] = {first.fd, second.fd};
  DWORD index = 9;
  // A timeout of 0 just polls. Only the second descriptor is readable, so the index is 1.
  EXPECT_EQ(CoWaitForMultipleHandles(0, 0, 2, fds, &index), S_OK);
  EXPECT_EQ(index, 1u);
  // With a count of 1 the wait covers the first descriptor alone, which is never set, so the 5 ms
  // run out.
  EXPECT_EQ(CoWaitForMultipleHandles(0, 5, 1, fds, &index), RPC_S_CALLPENDING);
  EXPECT_EQ(CoWaitForMultipleHandles(1, 5, 1, fds, &index), E_INVALIDARG);
  EXPECT_EQ(CoWaitForMultipleHandles(0, 5, 1, nullptr, &index), E_INVALIDARG);
  // Not in an apartment: the object is refused registration.
  std::thread([] {
    ThreadSink sink;
    // The non-zero start shows that a refused registration clears the cookie.
    DWORD cookie = 5;
    EXPECT_EQ(GlobalInterfaceTable()->RegisterInterfaceInGlobal(&sink, IID_IDispatch, &cookie), CO_E_NOTINITIALIZED);
    EXPECT_EQ(cookie, 0u);
  }).join();
}

}  // namespace
