// A host under a memory limit, run as a child by the out-of-memory tests:
//   qp_oom_host textbody FILE MB   loads the message file, then reads TextBody
//   qp_oom_host reply PORT MB      connects as alice over IMAP4, then lists
// It prints one line, "hr=XXXXXXXX text=..." (the status and the error
// info's first line), and exits 0; a terminate ends it with SIGABRT.
//
// Outside the sanitizer it limits its own address space to what it holds
// once set up plus MB. The sanitizer cannot run under such a limit (its
// shadow memory), so there the parent caps every allocation at MB through
// ASAN_OPTIONS (max_allocation_size_mb with allocator_may_return_null), and
// this program's operator new turns a refused allocation into bad_alloc, as
// the C++ library does without the sanitizer.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "tests/frame/loaded_module.h"
#include "tests/frame/thread_error_info.h"
#include "tests/support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

using qp::frame::ComPtr;

BSTR Bstr(const std::string& text) { return SysAllocString(qp::test::U16(text.c_str()).c_str()); }

void LimitAddressSpace(long headroomMb) {
#if !defined(__SANITIZE_ADDRESS__)
  std::ifstream status("/proc/self/status");
  std::string line;
  long sizeKb = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) sizeKb = std::strtol(line.c_str() + 7, nullptr, 10);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(sizeKb + headroomMb * 1024) * 1024;
  setrlimit(RLIMIT_AS, &limit);
#else
  (void)headroomMb;
#endif
}

std::string ErrorLine() {
  std::string text = qp::test::TakeErrorDescription();
  return text.substr(0, text.find('\r'));
}

HRESULT ReadTextBody(const std::string& file, long headroomMb) {
  ComPtr<IMail> mail;
  HRESULT hr = CoCreateInstance(CLSID_Mail, nullptr, CLSCTX_ALL, IID_IMail, mail.put_void());
  if (FAILED(hr)) return hr;
  BSTR name = Bstr(file);
  hr = mail->LoadFile(name, VARIANT_FALSE);
  SysFreeString(name);
  if (FAILED(hr)) return hr;
  LimitAddressSpace(headroomMb);
  BSTR body = nullptr;
  hr = mail->get_TextBody(&body);
  SysFreeString(body);
  return hr;
}

HRESULT ListFlooded(int port, long headroomMb) {
  ComPtr<IMailServer> server;
  ComPtr<IMailClient> client;
  HRESULT hr = CoCreateInstance(CLSID_MailServer, nullptr, CLSCTX_ALL, IID_IMailServer, server.put_void());
  if (SUCCEEDED(hr)) hr = CoCreateInstance(CLSID_MailClient, nullptr, CLSCTX_ALL, IID_IMailClient, client.put_void());
  if (FAILED(hr)) return hr;
  BSTR host = Bstr("127.0.0.1"), user = Bstr("alice"), password = Bstr("secret");
  server->put_Server(host);
  server->put_Port(port);
  server->put_Protocol(1);  // IMAP4
  server->put_User(user);
  server->put_Password(password);
  SysFreeString(host);
  SysFreeString(user);
  SysFreeString(password);
  hr = client->Connect(server.get());
  if (FAILED(hr)) return hr;
  LimitAddressSpace(headroomMb);
  VARIANT infos;
  VariantInit(&infos);
  hr = client->GetMailInfos(&infos);
  VariantClear(&infos);
  return hr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string scenario = argv[1];
  const long headroomMb = std::strtol(argv[3], nullptr, 10);
  qp::test::LoadedModule module;
  if (!module.ok() || module.DllRegisterServer() != S_OK) return 3;
  if (CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) != S_OK) return 4;
  HRESULT hr = scenario == "textbody" ? ReadTextBody(argv[2], headroomMb)
                                      : ListFlooded(std::atoi(argv[2]), headroomMb);
  std::printf("hr=%08x text=%s\n", static_cast<unsigned>(hr), ErrorLine().c_str());
  std::fflush(stdout);
  CoUninitialize();
  return 0;
}
