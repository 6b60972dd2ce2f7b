// One message whose attachment carries 1x to 20x a usual part header (10
// fields each time), loaded through the registered module and read as a
// host reads it: the attachment's header collection, every item's key,
// value and decoded value. The time per field should stay level as the
// header grows (the complexity line: oN).
#include <cstring>
#include <string>

#include "QuillpostObj.h"
#include "bench/registered_module.h"

namespace {

// Ten fields, as a mailer writes them for an attached file, times times.
std::string PartHeader(int times) {
  std::string header;
  for (int i = 0; i < times; ++i) {
    const std::string n = std::to_string(i);
    header += "Content-Type: application/octet-stream; name=\"report" + n + ".bin\"\r\n";
    header += "Content-Transfer-Encoding: base64\r\n";
    header += "Content-Disposition: attachment; filename=\"report" + n + ".bin\"\r\n";
    header += "Content-ID: <part" + n + "@example.org>\r\n";
    header += "Content-Description: =?UTF-8?B?UmVwb3J0IMOpdMOp?= " + n + "\r\n";
    header += "X-Attachment-Id: f_" + n + "_0123456789\r\n";
    header += "X-Mailer-Note: folded value\r\n  on a second line " + n + "\r\n";
    header += "X-Scan: clean; engine=\"one\"; version=" + n + "\r\n";
    header += "X-Order: " + n + "\r\n";
    header += "X-Origin: upload " + n + "\r\n";
  }
  return header;
}

VARIANT MessageBytes(int times) {
  const std::string raw =
      "From: a@example.org\r\nTo: b@example.org\r\nSubject: fields\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
      "--b\r\n" + PartHeader(times) + "\r\nAAECAwQF\r\n--b--\r\n";
  return qp::bench::ByteArrayOf(raw);
}

LONG ReadItems(IHeaderCollection* headers) {
  LONG count = 0;
  headers->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    IHeaderItem* item = nullptr;
    if (FAILED(headers->Item(i, &item)) || !item) continue;
    BSTR text = nullptr;
    item->get_HeaderKey(&text);
    SysFreeString(text);
    item->get_HeaderValue(&text);
    SysFreeString(text);
    item->get_DecodedValue(&text);
    SysFreeString(text);
    item->Release();
  }
  return count;
}

// The first attachment's header items; 0 when there is none.
LONG ReadAttachmentHeaders(IMail* mail) {
  IAttachmentCollection* list = nullptr;
  if (FAILED(mail->get_AttachmentList(&list)) || !list) return 0;
  IAttachment* attachment = nullptr;
  IHeaderCollection* headers = nullptr;
  LONG count = 0;
  if (SUCCEEDED(list->get_Item(0, &attachment)) && attachment && SUCCEEDED(attachment->get_Headers(&headers)) &&
      headers) {
    count = ReadItems(headers);
    headers->Release();
  }
  if (attachment) attachment->Release();
  list->Release();
  return count;
}

void BM_AttachmentHeaderFields(benchmark::State& state) {
  VARIANT message = MessageBytes(static_cast<int>(state.range(0)));
  LONG fields = 0;
  for (auto _ : state) {
    IMail* mail = nullptr;
    if (FAILED(CoCreateInstance(CLSID_Mail, nullptr, CLSCTX_ALL, IID_IMail, reinterpret_cast<void**>(&mail)))) {
      state.SkipWithError("QuillpostObj.Mail cannot be activated");
      break;
    }
    mail->Load(message);
    fields = ReadAttachmentHeaders(mail);
    mail->Release();
  }
  VariantClear(&message);
  state.counters["fields"] = static_cast<double>(fields);
  state.counters["per_field"] = benchmark::Counter(static_cast<double>(fields),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  state.SetComplexityN(fields);
}
BENCHMARK(BM_AttachmentHeaderFields)->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qp::bench::RegisterBuiltModule(std::string(QP_BINARY_DIR) + "/QuillpostObj.so")) return 2;
  return qp::bench::RunInApartment(argc, argv);
}
