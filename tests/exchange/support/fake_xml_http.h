// A recording stand-in for the server XML HTTP request object: every
// object made through its maker writes what it was asked (open, headers,
// time-outs, proxy, body) into one shared script and plays the script's
// next canned answer: a status, a status text, a body, a number of
// one-second waits before the answer is complete, or a COM error (with a
// description such as a time-out's) raised by a chosen call.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "base/error_record.h"
#include "base/string_convert.h"
#include "exchange/xml_http_maker.h"
#include "platform/http/xml_http_interfaces.h"

namespace qp::test {

// Replaces the HTTP request object with one that plays scripted answers and records what it was
// asked. A test pushes answers into the shared script; open takes the next one and starts a new
// record, setRequestHeader adds to that record, and send files it in the script's requests.
// waitForResponse then counts the answer's waits down until the state is complete, and the getters
// read the answer. Since all objects share one static script, it has to be reset between tests.
struct FakeAnswer {
  LONG status = 200;
  std::string statusText = "OK";
  std::string body;
  int waits = 0;             // waitForResponse calls before readyState is 4
  // Five calls consult this name: "open", "setRequestHeader", "send", "waitForResponse" and
  // "readyState". Any other name has no effect.
  std::string failingCall;   // "send", "waitForResponse", "open" ... ("" none)
  std::string description;   // of the raised error ("" none)
};

// Filled from open onwards but copied to the script only by send, so a request that was opened and
// not sent does not show up.
struct FakeRequest {
  std::string method, url, user, password;
  bool async = false;
  // Tells a user passed as an empty string from no user passed at all.
  bool userGiven = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<LONG> timeouts;
  std::string proxy;  // setProxy's server, "" when not called
  std::string proxyUser, proxyPassword;
  std::string body;
  int object = 0;  // which made object sent it (1 = the first)
  // Names are compared with exact case and the first match wins. "" means either absent or empty;
  // HasHeader separates the two.
  std::string Header(const std::string& name) const {
    for (const auto& h : headers)
      if (h.first == name) return h.second;
    return "";
  }
  bool HasHeader(const std::string& name) const {
    for (const auto& h : headers)
      if (h.first == name) return true;
    return false;
  }
};

// The shared script: answers still to play, requests seen, objects made.
// An answer of status, status text and body alone.
inline FakeAnswer Reply(LONG status, const std::string& statusText, const std::string& body) {
  FakeAnswer a;
  a.status = status;
  a.statusText = statusText;
  a.body = body;
  return a;
}

struct FakeXmlHttpScript {
  std::deque<FakeAnswer> answers;
  std::vector<FakeRequest> requests;
  // Counts every object since the last reset, while alive drops again on destruction and so
  // reveals leaked references.
  int made = 0;
  int alive = 0;
  int waitCalls = 0;
  // Makes the maker itself fail with E_FAIL, before any object exists.
  bool failMaking = false;

  static FakeXmlHttpScript& Get() {
    static FakeXmlHttpScript script;
    return script;
  }
  // Assigns over the same object, so references to it stay valid. Reset only while no fake is
  // alive: a later destructor would take alive from 0 to -1.
  void Reset() { *this = FakeXmlHttpScript(); }
};

class FakeXmlHttp final : public IServerXMLHTTPRequest2 {
 public:
  FakeXmlHttp() : script_(FakeXmlHttpScript::Get()) {
    object_ = ++script_.made;
    ++script_.alive;
  }
  ~FakeXmlHttp() { --script_.alive; }

  static HRESULT Make(IServerXMLHTTPRequest2** out) {
    *out = nullptr;
    // The out pointer is already null here, so a failed making leaves nothing to release. On
    // success the caller owns the single reference that refs_ starts with.
    if (FakeXmlHttpScript::Get().failMaking) return E_FAIL;
    *out = new FakeXmlHttp();
    return S_OK;
  }
  static void Install() { qp::exchange::SetXmlHttpMakerForTesting(&Make); }
  static void Uninstall() { qp::exchange::SetXmlHttpMakerForTesting(nullptr); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IServerXMLHTTPRequest2) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first because refs_ no longer exists after delete. It is a plain
    // integer, so an object must not be shared between threads.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  // Late binding is not offered; clients have to call through the interface itself.
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE open(BSTR method, BSTR url, VARIANT async, VARIANT user, VARIANT password) override {
    // A fresh record drops the headers of an earlier open. Proxy and time-outs live in the object
    // and are copied in below, so they must be set before open to be recorded for this request.
    pending_ = FakeRequest();
    pending_.object = object_;
    pending_.method = Text(method);
    pending_.url = Text(url);
    // Only a true VT_BOOL counts as asynchronous; an omitted argument or a number is recorded as
    // false.
    pending_.async = V_VT(&async) == VT_BOOL && async.boolVal == VARIANT_TRUE;
    pending_.userGiven = V_VT(&user) == VT_BSTR;
    if (V_VT(&user) == VT_BSTR) pending_.user = Text(user.bstrVal);
    if (V_VT(&password) == VT_BSTR) pending_.password = Text(password.bstrVal);
    pending_.proxy = proxy_;
    pending_.timeouts = timeouts_;
    state_ = kXmlHttpLoaded;
    // With no answer left, the client gets a 500 with a telling status text instead of stopping on
    // an empty queue.
    answer_ = Reply(500, "No answer scripted", "");
    if (!script_.answers.empty()) {
      answer_ = script_.answers.front();
      // The answer is used up at open, even if the request then fails or is never sent.
      script_.answers.pop_front();
    }
    return Fails("open");
  }
  HRESULT STDMETHODCALLTYPE setRequestHeader(BSTR header, BSTR value) override {
    pending_.headers.emplace_back(Text(header), Text(value));
    return Fails("setRequestHeader");
  }
  HRESULT STDMETHODCALLTYPE getAllResponseHeaders(BSTR* headers) override {
    *headers = SysAllocString(u"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE send(VARIANT body) override {
    // Only a byte array is recorded; a string or an omitted body leaves the recorded body empty.
    // The length comes from the array bound, so zero bytes inside are kept.
    if (V_VT(&body) == (VT_ARRAY | VT_UI1) && body.parray) {
      void* data = nullptr;
      SafeArrayAccessData(body.parray, &data);
      pending_.body.assign(static_cast<const char*>(data), body.parray->rgsabound[0].cElements);
      SafeArrayUnaccessData(body.parray);
    }
    // Credentials are copied at send rather than at open, so ones set between the two calls still
    // count.
    pending_.proxyUser = proxyUser_;
    pending_.proxyPassword = proxyPassword_;
    // Recorded before the failure check, so a send scripted to fail still appears among the
    // requests.
    script_.requests.push_back(pending_);
    waitsLeft_ = answer_.waits;
    // With waits 0 the answer is complete at once and waitForResponse need not be called.
    state_ = waitsLeft_ > 0 ? kXmlHttpLoading : kXmlHttpCompleted;
    return Fails("send");
  }
  HRESULT STDMETHODCALLTYPE abort() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_status(LONG* status) override {
    *status = answer_.status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_statusText(BSTR* text) override {
    *text = StringToBstr(answer_.statusText.c_str(), 65001);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_responseText(BSTR* text) override {
    *text = StringToBstr(answer_.body.c_str(), 65001);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_responseBody(VARIANT* body) override {
    VariantInit(body);
    // The body is available only through responseText.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_readyState(LONG* state) override {
    *state = state_;
    return Fails("readyState");
  }
  HRESULT STDMETHODCALLTYPE setTimeouts(LONG resolve, LONG connect, LONG send, LONG receive) override {
    timeouts_ = {resolve, connect, send, receive};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE waitForResponse(VARIANT, VARIANT_BOOL* done) override {
    ++script_.waitCalls;
    // With waits 2, the first call leaves 1 and reports the interactive state with done false; the
    // second reaches 0, completes and reports true. Calls after that stay complete.
    if (waitsLeft_ > 0 && --waitsLeft_ == 0) state_ = kXmlHttpCompleted;
    if (waitsLeft_ > 0) state_ = kXmlHttpInteractive;
    *done = state_ == kXmlHttpCompleted ? VARIANT_TRUE : VARIANT_FALSE;
    return Fails("waitForResponse");
  }
  HRESULT STDMETHODCALLTYPE setProxy(SXH_PROXY_SETTING setting, VARIANT server, VARIANT) override {
    // Other settings and non-string servers leave the earlier proxy unchanged, and the bypass list
    // is ignored.
    if (setting == SXH_PROXY_SET_PROXY && V_VT(&server) == VT_BSTR) proxy_ = Text(server.bstrVal);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE setProxyCredentials(BSTR user, BSTR password) override {
    proxyUser_ = Text(user);
    proxyPassword_ = Text(password);
    return S_OK;
  }

 private:
  // A null BSTR is a valid empty string in COM, so it becomes "" without reaching the converter.
  static std::string Text(BSTR text) { return text ? BstrToString(text, 65001) : ""; }

  // The scripted failure of this call, raised as a COM error.
  HRESULT Fails(const char* call) {
    if (answer_.failingCall != call) return S_OK;
    // Cleared so that the failure is raised once; a repeated call on the same answer succeeds.
    answer_.failingCall.clear();
    // Widens byte by byte, which is right for ASCII descriptions only.
    std::u16string description(answer_.description.begin(), answer_.description.end());
    if (answer_.description.empty()) {
      // Clears the thread's error object, so a description left by an earlier failure is not taken
      // for this one.
      SetErrorInfo(0, nullptr);
    } else {
      RaiseErrorInfo(IID_IServerXMLHTTPRequest2, description.c_str());
    }
    return static_cast<HRESULT>(0x80072EE2u);  // the transfer's time-out status
  }

  FakeXmlHttpScript& script_;
  int object_ = 0;
  ULONG refs_ = 1;
  FakeRequest pending_;
  FakeAnswer answer_;
  int waitsLeft_ = 0;
  LONG state_ = kXmlHttpUninitialized;
  std::vector<LONG> timeouts_;
  std::string proxy_, proxyUser_, proxyPassword_;
};

}  // namespace qp::test
