// What the listener tests use: a host's event sink that notes the thread
// its events ran on and wakes the host's wait, and a loopback client.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "platform/com/apartment.h"
#include "platform/com/oleauto.h"
#include "tests/support/test_support.h"

namespace qp::test {

// Lets a test wait for a COM event and then look at what it carried. Invoke records each call in
// the public fields and signals the eventfd; Wait blocks on that descriptor and drains it, after
// which the fields can be read. Browser plays the other side, sending raw bytes to the listener's
// port and collecting the reply.
class ListenerSink : public IDispatch {
 public:
  ListenerSink() : fired(::eventfd(0, EFD_CLOEXEC)) {}
  ~ListenerSink() { ::close(fired); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__ILocalHttpListenerEvents ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Reaching zero frees nothing: the sink belongs to the test that made it, and refs can be read
  // at any time.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    thread = std::this_thread::get_id();
    event = id;
    EXPECT_EQ(flags, DISPATCH_METHOD);
    EXPECT_EQ(params->cArgs, 2u);
    // IDispatch passes arguments in reverse, so index 1 is the first parameter and index 0 the
    // last.
    EXPECT_EQ(params->rgvarg[1].vt, VT_DISPATCH);
    // Stored without AddRef, so it does not keep the sender alive.
    sender = params->rgvarg[1].pdispVal;
    EXPECT_EQ(params->rgvarg[0].vt, VT_BSTR);
    text = U8(params->rgvarg[0].bstrVal);
    ++count;
    // Signalled last, so that the fields are filled before a waiter wakes.
    const uint64_t one = 1;
    EXPECT_EQ(::write(fired, &one, sizeof one), 8);
    return S_OK;
  }
  // Waits in the runtime (running the calls queued for this thread) until an event came.
  bool Wait() {
    DWORD index = 0;
    if (CoWaitForMultipleHandles(0, 60000, 1, &fired, &index) != S_OK) return false;
    uint64_t n = 0;
    // Reading resets the eventfd to zero, so several events before one Wait wake it just once;
    // count still tells how many came.
    EXPECT_EQ(::read(fired, &n, sizeof n), 8);
    return true;
  }

  ULONG refs = 1;
  int fired;
  int count = 0;
  DISPID event = 0;
  std::string text;
  IDispatch* sender = nullptr;
  std::thread::id thread;
};

// A blocking loopback client of the listener.
class Browser {
 public:
  explicit Browser(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  }
  ~Browser() { ::close(fd_); }
  void Send(const std::string& text) { EXPECT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }
  // Everything until the listener closes the connection.
  std::string ReadAll() {
    std::string out;
    char buffer[4096];
    // recv gives 0 when the peer closes and -1 on an error; either ends the loop with what has
    // arrived so far.
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return out;
  }

 private:
  int fd_;
};

}  // namespace qp::test
