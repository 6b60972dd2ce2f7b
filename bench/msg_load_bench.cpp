// Loads a 20 MB Outlook .msg file with 50 attachments through the
// registered module (LoadOMSG, then every body and attachment read) and
// reports the throughput in .msg bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "bench/registered_module.h"
#include "platform/storage/compound_file.h"

namespace {

// 50 attachments of 409,600 bytes make 20,480,000 bytes, nearly the whole file.
constexpr int kAttachments = 50;
constexpr size_t kAttachmentSize = 400 * 1024;

// Widens the name one char at a time, which is right only for ASCII names. Storages start out here
// too, with empty data, and get their storage flag and children from the caller.
qp::storage::Element Stream(const char* name, std::string bytes) {
  qp::storage::Element e;
  for (const char* p = name; *p; ++p) e.name.push_back(static_cast<char16_t>(*p));
  e.data.assign(bytes.begin(), bytes.end());
  return e;
}

// Follows each character with a zero byte, giving little-endian UTF-16 without a terminator: "A"
// becomes 41 00. Only ASCII input converts correctly.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

qp::storage::Element Attachment(int n, std::mt19937& random) {
  char name[40];
  // The number is written as eight hex digits, so attachment 10 ends in 0000000A and every
  // attachment storage has a name of its own.
  std::snprintf(name, sizeof name, "__attach_version1.0_#%08X", n);
  qp::storage::Element storage = Stream(name, "");
  storage.storage = true;
  std::string data(kAttachmentSize, '\0');
  for (char& c : data) c = static_cast<char>(random());
  // The stream names ending in 001F get UTF-16 text and the one ending in 0102 gets raw bytes;
  // name and encoding have to change together.
  storage.children = {Stream("__properties_version1.0", std::string(8, '\0')),
                      Stream("__substg1.0_3707001F", Utf16("file" + std::to_string(n) + ".bin")),
                      Stream("__substg1.0_37010102", std::move(data))};
  return storage;
}

std::vector<uint8_t> MakeMsg() {
  std::mt19937 random(20261228);
  // The body grows in lines of 62 bytes and stops at 3226 of them, 200,012 bytes. It is stored
  // twice, doubled in size by Utf16 as the text body and as single bytes inside the HTML.
  std::string body;
  while (body.size() < 200000) body += "A line of the message body, repeated to make it long enough.\r\n";
  qp::storage::Element root = Stream("Root Entry", "");
  root.storage = true;
  // The property stream is 32 bytes long here at the root, but 8 in each attachment.
  root.children = {Stream("__properties_version1.0", std::string(32, '\0')),
                   Stream("__substg1.0_0037001F", Utf16("Benchmark message")),
                   Stream("__substg1.0_0C1F001F", Utf16("sender@example.com")),
                   Stream("__substg1.0_1000001F", Utf16(body)),
                   Stream("__substg1.0_10130102", "<html><body><pre>" + body + "</pre></body></html>")};
  for (int i = 0; i < kAttachments; ++i) root.children.push_back(Attachment(i, random));
  return qp::storage::WriteCompoundFile(root);
}

size_t ReadFully(IMail* mail) {
  size_t read = 0;
  for (auto getter : {&IMail::get_Subject, &IMail::get_TextBody, &IMail::get_HtmlBody}) {
    // Reset for each getter, so one that fails without setting it counts as an empty string and
    // nothing is freed twice.
    BSTR text = nullptr;
    (mail->*getter)(&text);
    read += SysStringLen(text);
    SysFreeString(text);
  }
  IAttachmentCollection* attachments = nullptr;
  mail->get_AttachmentList(&attachments);
  LONG count = 0;
  if (attachments) attachments->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    IAttachment* a = nullptr;
    attachments->get_Item(i, &a);
    VARIANT content;
    VariantInit(&content);
    if (a && SUCCEEDED(a->get_Content(&content)) && content.vt == (VT_ARRAY | VT_UI1)) {
      read += content.parray->rgsabound[0].cElements;
    }
    // Frees the array before the next attachment is read, so the contents do not pile up in
    // memory.
    VariantClear(&content);
    if (a) a->Release();
  }
  if (attachments) attachments->Release();
  return read;
}

void BM_LoadOmsg20MB(benchmark::State& state) {
  // Building the file and its byte array happens before the loop and is not timed.
  const std::vector<uint8_t> msg = MakeMsg();
  VARIANT bytes = qp::bench::ByteArrayOf(msg.data(), msg.size());
  IMail* mail = nullptr;
  if (FAILED(CoCreateInstance(CLSID_Mail, nullptr, CLSCTX_ALL, IID_IMail, reinterpret_cast<void**>(&mail)))) {
    state.SkipWithError("QuillpostObj.Mail cannot be activated");
    // The array belongs to this function, so it is cleared on this early exit as well as at the
    // end.
    VariantClear(&bytes);
    return;
  }
  size_t read = 0;
  for (auto _ : state) {
    if (FAILED(mail->LoadOMSG(bytes))) state.SkipWithError("LoadOMSG failed");
    read += ReadFully(mail);
  }
  benchmark::DoNotOptimize(read);
  mail->Release();
  VariantClear(&bytes);
  // Counts the size of the .msg file per iteration, whatever number of bytes ReadFully returns.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * msg.size()));
  state.counters["msg_MB"] = static_cast<double>(msg.size()) / 1e6;
  state.counters["attachments"] = kAttachments;
}
BENCHMARK(BM_LoadOmsg20MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A failed registration ends the program with code 2 before any benchmark starts.
  if (!qp::bench::RegisterBuiltModule(std::string(QP_BINARY_DIR) + "/QuillpostObj.so")) return 2;
  return qp::bench::RunInApartment(argc, argv);
}
