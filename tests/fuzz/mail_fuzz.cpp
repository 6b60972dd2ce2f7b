// Fuzz target for the Mail object: arbitrary bytes are loaded and every
// header, body and attachment property is read.
//
// A Mail makes its companion objects (addresses, headers, attachments)
// through activation of the registered module, so this target needs the
// whole component, built as QuillpostObj.so with the project's compiler and
// sanitizers. It therefore has its own driver: seeds first, then a
// deterministic mutation loop (printed seed) until the time bound.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "platform/com/activation.h"
#include "platform/com/module.h"

namespace {

template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T** put() { return &p; }
};

void Free(BSTR text) { SysFreeString(text); }

void ReadAttachment(IAttachment* a) {
  BSTR text = nullptr;
  a->get_Name(&text), Free(text), text = nullptr;
  a->get_ContentType(&text), Free(text), text = nullptr;
  a->get_ContentID(&text), Free(text), text = nullptr;
  a->get_Charset(&text), Free(text), text = nullptr;
  VARIANT v;
  VariantInit(&v);
  a->get_Content(&v);
  VariantClear(&v);
  Ref<IHeaderCollection> headers;
  a->get_Headers(headers.put());
}

void ReadHeaders(IHeaderCollection* headers) {
  if (!headers) return;
  LONG count = 0;
  headers->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    Ref<IHeaderItem> item;
    headers->Item(i, item.put());
    if (!item.p) continue;
    BSTR text = nullptr;
    item.p->get_HeaderValue(&text), Free(text), text = nullptr;
    item.p->get_DecodedValue(&text), Free(text);
  }
}

void ReadAddresses(IAddressCollection* list) {
  if (!list) return;
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    Ref<IMailAddress> a;
    list->get_Item(i, a.put());
    BSTR text = nullptr;
    if (a.p) a.p->get_Name(&text), Free(text);
  }
}

void ReadEverything(IMail* mail) {
  BSTR text = nullptr;
  mail->get_Subject(&text), Free(text), text = nullptr;
  Ref<IMailAddress> from, replyTo;
  mail->get_From(from.put());
  mail->get_ReplyTo(replyTo.put());
  for (auto getter : {&IMail::get_To, &IMail::get_Cc, &IMail::get_Bcc, &IMail::get_Attachments}) {
    VARIANT v;
    VariantInit(&v);
    (mail->*getter)(&v);
    VariantClear(&v);
  }
  for (auto getter : {&IMail::get_ToList, &IMail::get_CcList, &IMail::get_BccList}) {
    Ref<IAddressCollection> list;
    (mail->*getter)(list.put());
    ReadAddresses(list.p);
  }
  Ref<IHeaderCollection> headers, bodyHeaders;
  mail->get_Headers(headers.put());
  ReadHeaders(headers.p);
  LONG number = 0;
  DATE date = 0;
  VARIANT_BOOL flag = 0;
  mail->get_Priority(&number);
  mail->get_SentDate(&date);
  mail->get_ReceivedDate(&date);
  mail->get_IsReport(&flag);
  mail->get_TextBody(&text), Free(text), text = nullptr;
  mail->get_HtmlBody(&text), Free(text), text = nullptr;
  mail->get_OriginalBodyFormat(&number);
  mail->get_HasAlternativeBody(&flag);
  mail->get_BodyHeaders(bodyHeaders.put());
  ReadHeaders(bodyHeaders.p);
  Ref<IAttachmentCollection> attachments;
  mail->get_AttachmentList(attachments.put());
  LONG count = 0;
  if (attachments.p) attachments.p->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    Ref<IAttachment> a;
    attachments.p->get_Item(i, a.put());
    if (a.p) ReadAttachment(a.p);
  }
}

IMail* g_mail = nullptr;

bool SetUp() {
  const std::string module = std::string(QP_BINARY_DIR) + "/QuillpostObj.so";
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::fprintf(stderr, "%s\n", dlerror()), false;
  auto registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
  if (!registerServer || registerServer() != S_OK) return std::fprintf(stderr, "registration failed\n"), false;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return false;
  return SUCCEEDED(CoCreateInstance(CLSID_Mail, nullptr, CLSCTX_ALL, IID_IMail, reinterpret_cast<void**>(&g_mail)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  void* bytes = nullptr;
  SafeArrayAccessData(array, &bytes);
  if (size) std::memcpy(bytes, data, size);
  SafeArrayUnaccessData(array);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = array;
  g_mail->Load(v);
  VariantClear(&v);
  ReadEverything(g_mail);
  return 0;
}

namespace {

std::vector<std::string> Seeds(int argc, char** argv) {
  std::vector<std::string> seeds;
  const auto add = [&seeds](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    std::error_code error;
    if (std::filesystem::is_directory(argv[i], error)) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i], error)) add(entry.path());
    } else if (std::filesystem::exists(argv[i], error)) {
      add(argv[i]);
    }
  }
  if (seeds.empty()) seeds.push_back("Subject: x\r\n\r\nbody\r\n");
  return seeds;
}

std::string Mutate(std::string input, const std::vector<std::string>& seeds, std::mt19937_64& random) {
  static const char* const kTokens[] = {"\r\n", "--", "=?utf-8?B?", "?=", "Content-Type: multipart/mixed; boundary=B\r\n",
                                        "--B\r\n", "--B--", "\r\nbegin 644 a\r\n", "\r\nend\r\n", ";", "<", ">",
                                        "\"", "charset=iso-2022-jp", "charset=unicodeFEFF", "\x1b$B", "=\r\n", "\0"};
  const int steps = 1 + static_cast<int>(random() % 8);
  for (int s = 0; s < steps; ++s) {
    const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
    switch (random() % 5) {
      case 0:
        if (!input.empty() && at < input.size()) input[at] = static_cast<char>(random());
        break;
      case 1:
        input.insert(at, kTokens[random() % std::size(kTokens)]);
        break;
      case 2:
        if (at < input.size()) input.erase(at, 1 + random() % 16);
        break;
      case 3: {
        const std::string& other = seeds[random() % seeds.size()];
        if (!other.empty()) input.insert(at, other.substr(random() % other.size(), 1 + random() % 256));
        break;
      }
      default:
        if (at < input.size()) input.insert(at, input.substr(at, 1 + random() % 64));
    }
  }
  if (input.size() > 1 << 20) input.resize(1 << 20);
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 60;
  uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-max_total_time=", 16) == 0) seconds = std::atol(argv[i] + 16);
    if (std::strncmp(argv[i], "-seed=", 6) == 0) seed = std::strtoull(argv[i] + 6, nullptr, 10);
  }
  if (!SetUp()) return 2;
  const std::vector<std::string> seeds = Seeds(argc, argv);
  for (const std::string& s : seeds) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  std::printf("mail_fuzz: %zu seeds, -seed=%llu\n", seeds.size(), static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  uint64_t runs = 0;
  for (std::string input = seeds[0]; std::chrono::steady_clock::now() < end; ++runs) {
    input = Mutate(random() % 4 ? input : seeds[random() % seeds.size()], seeds, random);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  std::printf("mail_fuzz: %llu runs without a finding\n", static_cast<unsigned long long>(runs));
  g_mail->Release();
  CoUninitialize();
  return 0;
}
