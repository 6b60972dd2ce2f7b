// An example host of QuillpostObj: fetches a mailbox over POP3 or IMAP4
// (optionally with TLS and through a proxy), saves every message (or only
// new ones) as .eml and prints a summary of each. It links only the COM
// runtime and uses the component exactly as any host does: activation by
// ProgID, the server settings put by name through IDispatch as a script
// would, and early-bound vtable calls for everything else.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "QuillpostObj.h"
#include "examples/fetch_events.h"
#include "examples/fetch_options.h"
#include "examples/fetch_text.h"
#include "examples/seen_uids.h"
#include "platform/com/activation.h"

namespace fetch {
namespace {

constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7);  // ERROR_CANCELLED as a status

// Holds one interface reference.
template <typename T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    Reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

HRESULT CreateByProgId(const char16_t* progId, REFIID iid, void** out) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  return FAILED(hr) ? hr : CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, out);
}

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
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  v.bstrVal = NewBstr(text);
  HRESULT hr = PutByName(object, name, v);
  VariantClear(&v);
  return hr;
}

int DefaultPort(const Options& o) {
  bool implicit = o.tls == "implicit";
  if (o.protocol == "pop3") return implicit ? 995 : 110;
  return implicit ? 993 : 143;
}

LONG IndexOf(const std::string& value, std::initializer_list<const char*> names) {
  LONG i = 0;
  for (const char* name : names) {
    if (value == name) return i;
    ++i;
  }
  return 0;
}

HRESULT ConfigureServer(IDispatch* server, const Options& o, const std::string& password,
                        const std::string& proxyPassword) {
  VARIANT ssl;
  VariantInit(&ssl);
  V_VT(&ssl) = VT_BOOL;
  ssl.boolVal = o.tls == "none" ? VARIANT_FALSE : VARIANT_TRUE;
  HRESULT results[] = {
      PutText(server, u"Server", o.server),
      PutLong(server, u"Port", o.port ? o.port : DefaultPort(o)),
      PutText(server, u"User", o.user),
      PutText(server, u"Password", password),
      PutLong(server, u"Protocol", IndexOf(o.protocol, {"pop3", "imap4"})),
      PutByName(server, u"SSLConnection", ssl),
      // ConnectSSLAuto 0, ConnectSSL 1 (implicit), ConnectTLS 2 (STLS/STARTTLS)
      PutLong(server, u"SSLType", IndexOf(o.tls, {"auto", "implicit", "starttls"})),
      PutText(server, u"SocksProxyServer", o.proxyHost),
      PutLong(server, u"SocksProxyPort", o.proxyPort ? o.proxyPort : 1080),
      PutText(server, u"SocksProxyUser", o.proxyUser),
      PutText(server, u"SocksProxyPassword", proxyPassword),
      PutLong(server, u"ProxyProtocol", IndexOf(o.proxyType, {"socks4", "socks5", "http"})),
  };
  for (HRESULT hr : results)
    if (FAILED(hr)) return hr;
  return S_OK;
}

// A file name from a server's UID: only characters that cannot change where
// the file goes.
std::string FileNameFor(const std::string& protocol, const std::string& uid, LONG index) {
  std::string safe;
  for (char c : uid.substr(0, 96)) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    safe += plain ? c : '_';
  }
  if (safe.empty()) safe.append("n").append(std::to_string(index));
  return protocol + "-" + safe + ".eml";
}

std::string SenderOf(IMail* mail) {
  Ref<IMailAddress> from;
  if (FAILED(mail->get_From(from.put())) || !from.get()) return "(none)";
  BSTR name = nullptr, address = nullptr;
  from->get_Name(&name);
  from->get_Address(&address);
  std::string n = TakeBstr(name), a = TakeBstr(address);
  return n.empty() ? "<" + a + ">" : n + " <" + a + ">";
}

std::string AttachmentNames(IMail* mail) {
  Ref<IAttachmentCollection> list;
  LONG count = 0;
  if (FAILED(mail->get_AttachmentList(list.put())) || !list.get() || FAILED(list->get_Count(&count))) return "";
  std::string names;
  for (LONG i = 0; i < count; ++i) {
    Ref<IAttachment> attachment;
    if (FAILED(list->get_Item(i, attachment.put())) || !attachment.get()) continue;
    BSTR name = nullptr;
    attachment->get_Name(&name);
    names += (names.empty() ? "" : ", ") + TakeBstr(name);
  }
  return names;
}

void PrintSummary(IMail* mail, LONG size, const std::string& file) {
  BSTR subject = nullptr;
  mail->get_Subject(&subject);
  DATE sent = 0;
  mail->get_SentDate(&sent);
  std::string attachments = AttachmentNames(mail);
  std::printf("  Subject:     %s\n  From:        %s\n  Date:        %s\n  Size:        %ld bytes\n",
              TakeBstr(subject).c_str(), SenderOf(mail).c_str(), FormatDate(sent).c_str(), static_cast<long>(size));
  std::printf("  Attachments: %s\n  Saved as:    %s\n", attachments.empty() ? "(none)" : attachments.c_str(),
              file.c_str());
}

struct Run {
  const Options& options;
  IMailClient* client;
  ClientEvents* events;
  SeenUids* seen;
  int fetched = 0;
  int skipped = 0;
};

HRESULT FetchOne(Run& run, IMailInfo* info, LONG position, LONG count) {
  BSTR uidText = nullptr;
  info->get_UIDL(&uidText);
  std::string uid = TakeBstr(uidText);
  if (run.options.newOnly && run.seen->Contains(uid)) {
    ++run.skipped;
    return S_OK;
  }
  std::printf("[%ld/%ld] UID %s\n", static_cast<long>(position), static_cast<long>(count), uid.c_str());
  std::fflush(stdout);
  Ref<IMail> mail;
  HRESULT hr = run.client->GetMail(info, mail.put());
  run.events->EndProgress();
  if (FAILED(hr)) return hr;
  LONG size = 0;
  info->get_Size(&size);
  std::string file = run.options.outDir + "/" + FileNameFor(run.options.protocol, uid, position);
  BSTR name = NewBstr(file);
  hr = mail->SaveAs(name, VARIANT_TRUE);
  SysFreeString(name);
  if (FAILED(hr)) return hr;
  PrintSummary(mail.get(), size, file);
  if (!run.seen->Add(uid)) std::fprintf(stderr, "warning: cannot record UID %s in %s\n", uid.c_str(),
                                        run.options.uidFile.c_str());
  ++run.fetched;
  return S_OK;
}

HRESULT FetchAll(Run& run) {
  Ref<IMailInfoCollection> infos;
  HRESULT hr = run.client->GetMailInfoList(infos.put());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  infos->get_Count(&count);
  std::printf("%ld message(s) in the mailbox\n", static_cast<long>(count));
  for (LONG i = 0; i < count && !g_interrupted; ++i) {
    Ref<IMailInfo> info;
    if (FAILED(hr = infos->get_Item(i, info.put())) || !info.get()) return FAILED(hr) ? hr : E_POINTER;
    if (FAILED(hr = FetchOne(run, info.get(), i + 1, count))) return hr;
  }
  return g_interrupted ? kCancelled : S_OK;
}

int Report(HRESULT hr, const char* what) {
  if (hr == kCancelled || g_interrupted) {
    std::fprintf(stderr, "stopped: cancelled\n");
    return 130;
  }
  std::fprintf(stderr, "%s failed: %s\n", what, ErrorText(hr).c_str());
  return 1;
}

int Session(const Options& o, const std::string& password, const std::string& proxyPassword) {
  Ref<IDispatch> server;
  HRESULT hr = CreateByProgId(u"QuillpostObj.MailServer", IID_IDispatch, server.put_void());
  if (FAILED(hr)) return Report(hr, "creating QuillpostObj.MailServer (is the component registered?)");
  if (FAILED(hr = ConfigureServer(server.get(), o, password, proxyPassword))) return Report(hr, "setting up the server");
  Ref<IMailServer> settings;
  if (FAILED(hr = server->QueryInterface(IID_IMailServer, settings.put_void()))) return Report(hr, "IMailServer");

  Ref<IMailClient> client;
  if (FAILED(hr = CreateByProgId(u"QuillpostObj.MailClient", IID_IMailClient, client.put_void())))
    return Report(hr, "creating QuillpostObj.MailClient");
  client->put_Timeout(o.timeout);
  ClientEvents events;
  if (!events.Advise(client.get())) std::fprintf(stderr, "warning: no events (progress and Ctrl-C)\n");

  std::error_code made;
  std::filesystem::create_directories(o.outDir, made);
  if (made) {
    std::fprintf(stderr, "cannot make %s: %s\n", o.outDir.c_str(), made.message().c_str());
    return 1;
  }
  SeenUids seen(o.uidFile, o.protocol + " " + o.server + " " + o.user);
  if (!seen.Load()) std::fprintf(stderr, "warning: cannot read %s\n", o.uidFile.c_str());
  std::printf("Connecting to %s (%s, TLS %s)\n", o.server.c_str(), o.protocol.c_str(), o.tls.c_str());
  std::fflush(stdout);
  if (FAILED(hr = client->Connect(settings.get()))) return Report(hr, "Connect");
  Run run{o, client.get(), &events, &seen};
  hr = FetchAll(run);
  if (FAILED(hr)) {
    client->Close();  // no farewell after a failure or a Cancel
    return Report(hr, "fetching");
  }
  client->Quit();
  events.Unadvise();
  std::printf("%d fetched, %d skipped as seen before\n", run.fetched, run.skipped);
  return 0;
}

}  // namespace
}  // namespace fetch

int main(int argc, char** argv) {
  fetch::Options options;
  bool help = false;
  std::string error;
  if (!fetch::ParseOptions(argc, argv, &options, &help, &error) || help) {
    if (!help) std::fprintf(stderr, "fetch_mail: %s\n", error.c_str());
    std::fputs(fetch::Usage(), help ? stdout : stderr);
    return help ? 0 : 2;
  }
  std::string password, proxyPassword;
  if (!fetch::ReadSecret(options.passwordFile, "Password for " + options.user + ": ", &password, &error) ||
      (!options.proxyUser.empty() &&
       !fetch::ReadSecret(options.proxyPasswordFile, "Proxy password: ", &proxyPassword, &error))) {
    std::fprintf(stderr, "fetch_mail: %s\n", error.c_str());
    return 2;
  }
  fetch::InstallInterruptHandler();
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  int status = fetch::Session(options, password, proxyPassword);
  CoUninitialize();
  return status;
}
