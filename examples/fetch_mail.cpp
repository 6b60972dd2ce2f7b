// An example host of QuillpostObj: fetches a mailbox over POP3 or IMAP4
// (optionally with TLS and through a proxy), Exchange Web Services or
// Microsoft Graph (with a password or an OAuth access token, never shown),
// saves every message (or only new ones) as .eml without ever overwriting
// a saved file, and prints a summary of each. It links only the COM
// runtime and uses the component exactly as any host does: activation by
// ProgID, the server settings put by name through IDispatch as a script
// would, and early-bound vtable calls for everything else. Each kind of
// failure has its own exit status.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "QuillpostHost.h"
#include "examples/fetch_events.h"
#include "examples/fetch_failure.h"
#include "examples/fetch_messages.h"
#include "examples/fetch_options.h"
#include "platform/com/typelib.h"

namespace fetch {
namespace {

using quillpost::Bstr;
using quillpost::ComPtr;

// The late-bound part: a property put by name, as a script host does it.
HRESULT PutByName(IDispatch* object, const char16_t* name, VARIANT value) {
  std::u16string wide(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = 0;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

HRESULT PutLong(IDispatch* object, const char16_t* name, LONG number) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  v.lVal = number;
  return PutByName(object, name, v);
}

HRESULT PutText(IDispatch* object, const char16_t* name, const std::string& text) {
  Bstr value(text);
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  v.bstrVal = value.get();
  return PutByName(object, name, v);  // v borrows the string: no VariantClear
}

LONG TlsMode(const std::string& tls) {
  if (tls == "implicit") return quillpost::ConnectSSL;
  if (tls == "starttls") return quillpost::ConnectTLS;
  return quillpost::ConnectSSLAuto;
}

LONG ProtocolOf(const Options& o) {
  if (o.protocol == "pop3") return quillpost::Pop3;
  if (o.protocol == "ews") return quillpost::ExchangeEWS;
  if (o.protocol == "graph") return quillpost::MsGraphApi;
  return quillpost::Imap4;
}

// The Server setting: the host for pop3 and imap4, the URL over HTTP (a
// Graph base URL ends with "/", as the paths are put after it).
std::string ServerSetting(const Options& o) {
  if (!IsHttpProtocol(o)) return o.server;
  if (o.protocol == "graph" && !o.url.empty() && o.url.back() != '/') return o.url + "/";
  return o.url;
}

LONG ProxyKind(const std::string& type) {
  if (type == "socks4") return quillpost::Socks4;
  if (type == "http") return quillpost::Http;
  return quillpost::Socks5;
}

HRESULT ConfigureServer(IDispatch* server, const Options& o, const std::string& password,
                        const std::string& proxyPassword) {
  VARIANT ssl;
  VariantInit(&ssl);
  V_VT(&ssl) = VT_BOOL;
  ssl.boolVal = o.tls == "none" ? VARIANT_FALSE : VARIANT_TRUE;
  HRESULT results[] = {
      PutText(server, u"Server", ServerSetting(o)),
      PutLong(server, u"Port", PortOf(o)),
      PutText(server, u"User", o.user),
      PutText(server, u"Password", password),
      PutLong(server, u"Protocol", ProtocolOf(o)),
      PutLong(server, u"AuthType", o.tokenFile.empty() ? quillpost::AuthLogin : quillpost::AuthXOAUTH2),
      PutByName(server, u"SSLConnection", ssl),
      PutLong(server, u"SSLType", TlsMode(o.tls)),
      PutText(server, u"SocksProxyServer", o.proxyHost),
      PutLong(server, u"SocksProxyPort", o.proxyPort ? o.proxyPort : 1080),
      PutText(server, u"SocksProxyUser", o.proxyUser),
      PutText(server, u"SocksProxyPassword", proxyPassword),
      PutLong(server, u"ProxyProtocol", ProxyKind(o.proxyType)),
  };
  for (HRESULT hr : results)
    if (FAILED(hr)) return hr;
  return S_OK;
}

// The component's texts may run over several lines.
std::string Indented(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 3) text.replace(at, 1, "\n  ");
  return text;
}

Exit ReportConnect(const Options& o, IMailClient* client, HRESULT hr) {
  if (hr == kCancelledStatus || g_interrupted) return kCancelled;
  std::string text = Indented(quillpost::ErrorText(hr));
  Bstr previous;
  client->get_PreviousCommand(previous.put());
  Exit exit = IsHttpProtocol(o) ? HttpConnectExit(hr, text) : ConnectExit(hr, previous.Utf8());
  std::fprintf(stderr, "fetch_mail: Connect failed: %s\n  server %s\n", text.c_str(), Describe(o).c_str());
  // The greeting may be in the transcript only (an IMAP4 client waits on
  // past a POP3 greeting until its time-out).
  Bstr conversation;
  client->get_Conversation(conversation.put());
  for (const std::string& hint : ConnectHints(o, exit, hr, text + "\n" + conversation.Utf8()))
    std::fprintf(stderr, "  hint: %s\n", hint.c_str());
  return exit;
}

// The component's protocol log: --log FILE, or standard error with -v.
void SetLog(const Options& o, IMailClient* client) {
  std::string file = !o.logFile.empty() ? o.logFile : o.verbose ? "/dev/stderr" : "";
  if (file.empty()) return;
  Bstr name(file);
  client->put_LogFileName(name.get());
}

bool MakeOutDir(const Options& o) {
  std::error_code made;
  std::filesystem::create_directories(o.outDir, made);
  if (made) std::fprintf(stderr, "fetch_mail: cannot make %s: %s\n", o.outDir.c_str(), made.message().c_str());
  return !made;
}

Exit Activation(HRESULT hr, const char* progId) {
  std::fprintf(stderr, "fetch_mail: cannot create %s: %s (is the component registered? qp-regsvr QuillpostObj.so)\n",
               progId, quillpost::ErrorText(hr).c_str());
  return kRefused;
}

Exit Session(const Options& o, const std::string& password, const std::string& proxyPassword) {
  ComPtr<IDispatch> server;
  ComPtr<IMailServer> settings;
  ComPtr<IMailClient> client;
  HRESULT hr = quillpost::CreateByProgId(u"QuillpostObj.MailServer", IID_IDispatch, &server);
  if (FAILED(hr)) return Activation(hr, "QuillpostObj.MailServer");
  if (FAILED(hr = ConfigureServer(server.get(), o, password, proxyPassword)) ||
      FAILED(hr = server.As(IID_IMailServer, &settings))) {
    std::fprintf(stderr, "fetch_mail: setting up the server failed: %s\n", quillpost::ErrorText(hr).c_str());
    return kRefused;
  }
  if (FAILED(hr = quillpost::CreateByProgId(u"QuillpostObj.MailClient", IID_IMailClient, &client)))
    return Activation(hr, "QuillpostObj.MailClient");
  client->put_Timeout(o.timeout);
  SetLog(o, client.get());
  ClientEvents events;
  if (!events.Advise(client.get())) std::fprintf(stderr, "warning: no events (progress and Ctrl-C)\n");
  if (!MakeOutDir(o)) return kLocalWrite;
  std::printf("Connecting to %s\n", Describe(o).c_str());
  std::fflush(stdout);
  if (FAILED(hr = client->Connect(settings.get()))) return ReportConnect(o, client.get(), hr);
  Exit exit = FetchMessages(o, client.get(), &events);
  if (exit == kDone) client->Quit();
  else client->Close();  // no farewell after a failure or a Cancel
  return exit;
}

// The type library's version, as the registered component reports it.
int PrintVersion() {
  ComPtr<IDispatch> server;
  ComPtr<ITypeInfo> info;
  ComPtr<ITypeLib> library;
  UINT index = 0;
  TLIBATTR* attr = nullptr;
  HRESULT hr = quillpost::CreateByProgId(u"QuillpostObj.MailServer", IID_IDispatch, &server);
  if (FAILED(hr)) return Activation(hr, "QuillpostObj.MailServer");
  if (SUCCEEDED(hr = server->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) &&
      SUCCEEDED(hr = info->GetContainingTypeLib(library.put(), &index)) && SUCCEEDED(hr = library->GetLibAttr(&attr))) {
    std::printf("fetch_mail, QuillpostObj %u.%u\n", attr->wMajorVerNum, attr->wMinorVerNum);
    library->ReleaseTLibAttr(attr);
    return kDone;
  }
  std::fprintf(stderr, "fetch_mail: no version: %s\n", quillpost::ErrorText(hr).c_str());
  return kRefused;
}

int Start(const Options& o, Asked asked) {
  std::string password, proxyPassword, error;
  bool token = !o.tokenFile.empty();
  if (asked == Asked::kRun &&
      (!ReadSecret(token ? o.tokenFile : o.passwordFile,
                   token ? "Access token for " + o.user + ": " : "Password for " + o.user + ": ", &password, &error) ||
       (!o.proxyUser.empty() && !ReadSecret(o.proxyPasswordFile, "Proxy password: ", &proxyPassword, &error)))) {
    std::fprintf(stderr, "fetch_mail: %s\n", error.c_str());
    return kUsage;
  }
  InstallInterruptHandler();
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return kRefused;
  int status = asked == Asked::kVersion ? PrintVersion() : Session(o, password, proxyPassword);
  if (status == kCancelled) std::fprintf(stderr, "stopped: cancelled\n");
  CoUninitialize();
  return status;
}

}  // namespace
}  // namespace fetch

int main(int argc, char** argv) {
  fetch::Options options;
  fetch::Asked asked = fetch::Asked::kRun;
  std::string error;
  if (!fetch::ParseOptions(argc, argv, &options, &asked, &error)) {
    std::fprintf(stderr, "fetch_mail: %s\n", error.c_str());
    std::fputs(fetch::Usage(), stderr);
    return fetch::kUsage;
  }
  if (asked == fetch::Asked::kHelp) {
    std::fputs(fetch::Usage(), stdout);
    return fetch::kDone;
  }
  return fetch::Start(options, asked);
}
