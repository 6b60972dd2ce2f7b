// HttpListener as a host drives it: creation, the request line and host
// field, heads in pieces and bounded, the answer, and the worker whose
// events reach the host's sink on the host's own thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "signin/local_http_server.h"
#include "tests/signin/support/listener_host.h"
#include "tests/signin/support/signin_host.h"
#include "tests/signin/support/uidl_host.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Browser;
using qp::test::Bstr;
using qp::test::ListenerSink;
using qp::test::Taken;

// Plays the host and the browser against a real listener on the local machine. A test creates the
// listener, connects a Browser to the port it reports, sends raw request text and reads the URL
// back, either by polling with Read or through a worker started by Begin, whose events go to a
// ListenerSink. Failures come back as 0 in an out value while the call itself returns S_OK, and
// the reason is then in LastError. ClearUrl separates one request from the next.
class HttpListenerTest : public qp::test::UidlHost {
 protected:
  void SetUp() override {
    UidlHost::SetUp();
    listener_ = Make<IHttpListener>(CLSID_HttpListener, IID_IHttpListener);
    ASSERT_TRUE(listener_);
  }
  void TearDown() override {
    // The listener goes first and the queue is run after it, so calls a worker left behind are
    // finished before the base class tears the host down.
    listener_.Reset();
    qp::com::RunQueuedCalls();
    UidlHost::TearDown();
  }
  // Port 0 lets the system choose a free port, which Port then reports. ok starts at -1, so a
  // result that was never written cannot pass for 0 or 1.
  LONG Create(const char* address = "", LONG port = 0) {
    LONG ok = -1;
    EXPECT_EQ(listener_->Create(Bstr(address), port, &ok), S_OK);
    return ok;
  }
  LONG Port() {
    LONG port = -1;
    listener_->get_ListenPort(&port);
    return port;
  }
  // A result of 1 means no failure, which covers a time-out too. Whether a request has arrived is
  // told by Url not being empty.
  LONG Read(LONG timeout) {
    LONG ok = -1;
    EXPECT_EQ(listener_->GetRequestUrl(timeout, &ok), S_OK);
    return ok;
  }
  std::string Url() {
    BSTR url = nullptr;
    listener_->get_RequestUrl(&url);
    return Taken(url);
  }
  std::string LastError() {
    BSTR text = nullptr;
    listener_->GetLastError(&text);
    return Taken(text);
  }
  LONG Begin() {
    LONG ok = -1;
    EXPECT_EQ(listener_->BeginGetRequestUrl(&ok), S_OK);
    return ok;
  }
  // The cookie is dropped, so the sink stays connected for as long as the listener lives. Call
  // this before Begin, or an early event could be missed.
  void Advise(ListenerSink* sink) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(listener_->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID__ILocalHttpListenerEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
  }
  ComPtr<IHttpListener> listener_;
};

TEST_F(HttpListenerTest, WithoutASocketEverythingFailsWith10057) {
  EXPECT_EQ(Url(), "");
  EXPECT_EQ(Port(), 0);
  EXPECT_EQ(Read(0), 0);
  LONG ok = -1;
  EXPECT_EQ(listener_->SendResponse(Bstr("200"), Bstr("text/plain"), Bstr("x"), &ok), S_OK);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(Begin(), 0);
  EXPECT_NE(LastError().find("NativeErrorCode: 10057\r\n"), std::string::npos) << LastError();
  // Closing and clearing succeed even when there is nothing to close or clear.
  EXPECT_EQ(listener_->Close(), S_OK);
  EXPECT_EQ(listener_->ClearUrl(), S_OK);
}

TEST_F(HttpListenerTest, CreateBindsWhereTheHostAsks) {
  ASSERT_EQ(Create(), 1);
  EXPECT_GT(Port(), 0);
  EXPECT_EQ(LastError(), "NativeErrorCode: 0\r\n");
  // Kept so that the same port can be asked for again once its listener is gone.
  const int taken = Port();
  ASSERT_EQ(Create("127.0.0.1", 0), 1);  // the first listener is dropped
  // A failed Create drops the listener before it as well, which is why the port reads 0
  // afterwards.
  EXPECT_EQ(Create("not-an-address", 0), 0);
  EXPECT_EQ(Port(), 0);
  EXPECT_NE(LastError().find("NativeErrorCode: 10049\r\n"), std::string::npos) << LastError();
  // Cut to 16 bits this would be the taken port again: for 50000 it is 115536, whose low 16 bits
  // are 50000. It has to be refused and not wrapped.
  EXPECT_EQ(Create("127.0.0.1", 65536 + taken), 0);
  EXPECT_NE(LastError().find("NativeErrorCode: 10022\r\n"), std::string::npos) << LastError();
  // Binding succeeds because the first listener no longer holds the port.
  ASSERT_EQ(Create("127.0.0.1", taken), 1);
  EXPECT_EQ(Port(), taken);
}

TEST_F(HttpListenerTest, RequestLineAndHostFieldMakeTheUrl) {
  // The host field is put before a path, a missing one leaves the path alone, and a target that is
  // already a full URL is kept as it is. A tab may separate the parts, and field names match in
  // any case. A request line without a protocol is a failure.
  struct Case {
    const char* request;
    LONG ok;
    const char* url;
  } cases[] = {
      {"GET /cb?code=a%20b&state=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", 1,
       "http://127.0.0.1:8080/cb?code=a%20b&state=1"},
      {"GET /cb?x=1 HTTP/1.1\r\nUser-Agent: t\r\n\r\n", 1, "/cb?x=1"},
      {"GET\thttp://elsewhere.example/p?q HTTP/1.0\r\nhost: h\r\n\r\n", 1, "http://elsewhere.example/p?q"},
      {"GET /only-two\r\nHost: h\r\n\r\n", 0, ""},
  };
  ASSERT_EQ(Create(), 1);
  for (const Case& c : cases) {
    Browser browser(Port());
    browser.Send(c.request);
    EXPECT_EQ(Read(10000), c.ok) << c.request;
    EXPECT_EQ(Url(), c.url) << c.request;
    if (!c.ok) {
      EXPECT_NE(LastError().find("NativeErrorCode: 13\r\n"), std::string::npos) << LastError();
    }
    // Otherwise the next case could read this URL instead of its own.
    listener_->ClearUrl();
  }
}

TEST_F(HttpListenerTest, HeadInPiecesCompletesWithItsEnd) {
  ASSERT_EQ(Create(), 1);
  Browser browser(Port());
  // The cut falls inside the name of the Host field, so the listener has to keep the first piece
  // and join the second to it.
  browser.Send("GET /cb?code=1 HTTP/1.1\r\nHo");
  EXPECT_EQ(Read(0), 1);  // a time-out: no failure, no URL yet
  EXPECT_EQ(Url(), "");
  browser.Send("st: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(Read(10000), 1);
  EXPECT_EQ(Url(), "http://127.0.0.1/cb?code=1");
  listener_->ClearUrl();
  EXPECT_EQ(Url(), "");

  Browser withBody(Port());
  // The head is complete here, but body bytes follow it. This is not reported as a request: Read
  // runs into its time-out and the URL stays empty.
  withBody.Send("POST /cb HTTP/1.1\r\nContent-Length: 2\r\n\r\nab");
  EXPECT_EQ(Read(50), 1);
  EXPECT_EQ(Url(), "");
}

TEST_F(HttpListenerTest, OversizedHeadIsDropped) {
  ASSERT_EQ(Create(), 1);
  Browser browser(Port());
  // The five characters in front push this past the bound, and no blank line ever ends the head.
  browser.Send("GET /" + std::string(qp::signin::kMaxRequestHead, 'a'));
  LONG ok = 1;
  // The text may arrive in several pieces, and a Read that took in one of them can return 1
  // without a URL. The loop goes on until there is a failure or a URL.
  while ((ok = Read(10000)) == 1 && Url().empty()) {
  }
  EXPECT_EQ(ok, 0);
  EXPECT_NE(LastError().find("NativeErrorCode: 13\r\n"), std::string::npos) << LastError();
  EXPECT_EQ(browser.ReadAll(), "");  // the connection was closed
}

TEST_F(HttpListenerTest, ResponseCarriesTheRequestsProtocolAndUtf8Length) {
  ASSERT_EQ(Create(), 1);
  // The reason phrase is OK for both codes, as the expected answer below shows for 302 too.
  for (const char* code : {"200", "302"}) {
    Browser browser(Port());
    browser.Send("GET /cb HTTP/1.0\r\n\r\n");
    ASSERT_EQ(Read(10000), 1);
    LONG ok = 0;
    // Four characters but six bytes, since each accented letter takes two in UTF-8. Content-Length
    // has to count the bytes.
    EXPECT_EQ(listener_->SendResponse(Bstr(code), Bstr("text/html; charset=utf-8"), Bstr("d\xc3\xa9j\xc3\xa0"), &ok), S_OK);
    EXPECT_EQ(ok, 1);
    // A header of the host's that would break the answer's lines is refused.
    EXPECT_EQ(listener_->SendResponse(Bstr("200"), Bstr("text/html\r\nSet-Cookie: x=1"), Bstr(""), &ok), S_OK);
    // ok was 1 from the answer before, so 0 shows that the refusal was written. The exact
    // comparison of what the browser read shows that nothing of the refused answer was sent.
    EXPECT_EQ(ok, 0);
    EXPECT_NE(LastError().find("NativeErrorCode: 87\r\n"), std::string::npos) << LastError();
    listener_->ClearUrl();
    EXPECT_EQ(browser.ReadAll(), std::string("HTTP/1.0 ") + code +
                                     " OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                                     "Content-Length: 6\r\n\r\nd\xc3\xa9j\xc3\xa0");
  }
}

TEST_F(HttpListenerTest, WorkerEventsRunOnTheHostsThread) {
  // Lives on the stack and starts with the test's own reference, which the check of refs at the
  // end relies on.
  ListenerSink sink;
  Advise(&sink);
  ASSERT_EQ(Create(), 1);
  ASSERT_EQ(Begin(), 1);
  EXPECT_EQ(Begin(), 0);  // one worker at a time
  EXPECT_EQ(Read(0), 0);  // the worker owns the sockets
  {
    Browser browser(Port());
    browser.Send("GET /cb?code=w HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(sink.Wait());
  }
  // A worker may not call the sink from its own thread; the event is queued and runs on the thread
  // of the host.
  EXPECT_EQ(sink.thread, std::this_thread::get_id());
  EXPECT_EQ(sink.event, 1);
  EXPECT_EQ(sink.text, "http://127.0.0.1/cb?code=w");
  // The event names its source, so one sink could tell several listeners apart.
  EXPECT_EQ(sink.sender, static_cast<IDispatch*>(listener_.get()));
  EXPECT_EQ(Url(), "http://127.0.0.1/cb?code=w");

  // After its event a new worker can start; Close ends it with OnError.
  listener_->ClearUrl();
  ASSERT_EQ(Begin(), 1);
  listener_->Close();
  ASSERT_TRUE(sink.Wait());
  EXPECT_EQ(sink.event, 2);
  EXPECT_EQ(sink.thread, std::this_thread::get_id());
  EXPECT_NE(sink.text.find("NativeErrorCode: "), std::string::npos);
  // One event for each worker: the URL from the first, the error from the second, and nothing
  // twice.
  EXPECT_EQ(sink.count, 2);
  // Everything the workers held was let go on this thread with their events.
  listener_.Reset();
  // Only the test's own reference is left. A higher number would mean that a connection or a
  // queued call still holds the sink.
  EXPECT_EQ(sink.refs, 1u);
}

TEST_F(HttpListenerTest, CloseAndReleaseWhileAWorkerWaitsToDeliver) {
  ListenerSink sink;
  Advise(&sink);
  ASSERT_EQ(Create(), 1);
  ASSERT_EQ(Begin(), 1);
  Browser browser(Port());
  browser.Send("GET /cb?late=1 HTTP/1.1\r\n\r\n");
  // This thread does not wait: whatever the worker has to say is queued.
  listener_->Close();
  listener_.Reset();
  // The event still arrives although the host has let go of the listener, because the worker holds
  // a reference of its own.
  ASSERT_TRUE(sink.Wait());
  EXPECT_EQ(sink.thread, std::this_thread::get_id());
  // Close races with the request, so either event may come and the test does not say which. What
  // is fixed is that there is exactly one.
  EXPECT_EQ(sink.count, 1);
  qp::com::RunQueuedCalls();  // the worker's last reference goes here
  EXPECT_EQ(sink.refs, 1u);
}

}  // namespace
