// Loads and fully reads a corpus of generated messages (headers, bodies,
// every attachment's content) and reports the throughput in bytes read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "bench/registered_module.h"
#include "platform/com/activation.h"
#include "platform/com/module.h"

namespace {

// Message cycles through five shapes, so 1200 messages give 240 of each.
constexpr int kMessages = 1200;

// Packs three bytes into a 24-bit number and writes it as four 6-bit table indexes, with '=' where
// the input has run out. The single byte 0x4D makes n 0x4D0000, whose first two indexes are 19 and
// 16, so the result starts with "TQ==". The closing CRLF lets Message put a boundary line straight
// after the result.
std::string Base64(const std::string& bytes) {
  static const char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t line = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kTable[n >> 18 & 63];
    out += kTable[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kTable[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kTable[n & 63] : '=';
    // A full line of 76 characters carries 57 input bytes.
    if ((line += 4) == 76) out += "\r\n", line = 0;
  }
  return out + "\r\n";
}

// Appends whole words until size is reached, so the result may run past size by part of a word,
// its separator and the final CRLF.
std::string Text(std::mt19937& random, size_t size) {
  static const char* const kWords[] = {"mail", "message", "Grüße", "header", "quoted", "body", "part", "the"};
  std::string out;
  while (out.size() < size) {
    out += kWords[random() % 8];
    // Breaks the line when the length modulo 70 falls in 0 to 7. A space and the longest word (7
    // bytes, "Grüße" in UTF-8 included) add at most 8, so the length cannot jump over that window
    // and the lines stay short.
    out += out.size() % 70 < 8 ? "\r\n" : " ";
  }
  return out + "\r\n";
}

// Ends with the blank line that closes a header block, so callers append the body directly.
std::string Header(int i, const std::string& type) {
  return "From: \"Sender " + std::to_string(i) + "\" <sender" + std::to_string(i) +
         "@example.com>\r\nTo: a@example.com, \"B, C\" <b@example.com>\r\nCc: =?utf-8?B?w6k=?= <c@example.com>\r\n"
         "Subject: =?utf-8?Q?message_=C3=A9_" + std::to_string(i) + "?=\r\nDate: Tue, 1 Jan 2019 10:00:00 -0500\r\n"
         "Message-ID: <" + std::to_string(i) + "@example.com>\r\nX-Priority: 3\r\nMIME-Version: 1.0\r\n" +
         "Content-Type: " + type + "\r\n\r\n";
}

std::string Message(int i, std::mt19937& random) {
  const size_t attachment = size_t{1024} << (random() % 11);  // 1 KB .. 1 MB
  std::string binary(attachment, '\0');
  // Filled for every shape, including those that never use it. Each byte takes one draw from
  // random, so skipping this for some shapes would change the text below and all later messages.
  for (char& c : binary) c = static_cast<char>(random());
  const std::string text = Text(random, 200 + random() % 20000);
  switch (i % 5) {
    case 0:
      return Header(i, "text/plain; charset=utf-8") + text;
    case 1:
      return Header(i, "multipart/alternative; boundary=\"A\"") + "--A\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
             text + "\r\n--A\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<p>" +
             text + "</p>\r\n--A--\r\n";
    case 2:
      return Header(i, "multipart/mixed; boundary=\"M\"") + "--M\r\nContent-Type: text/plain\r\n\r\n" + text +
             "\r\n--M\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\n" + Base64(binary) + "--M--\r\n";
    // A multipart/related inside a multipart/mixed. substr clamps, so a binary of 1 or 2 KB is
    // embedded whole as the image, and a longer one by its first 4096 bytes.
    case 3:
      return Header(i, "multipart/mixed; boundary=\"M\"") +
             "--M\r\nContent-Type: multipart/related; boundary=\"R\"\r\n\r\n--R\r\nContent-Type: text/html\r\n\r\n<p>" +
             text + "</p>\r\n--R\r\nContent-Type: image/png\r\nContent-ID: <i>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             Base64(binary.substr(0, 4096)) + "--R--\r\n--M\r\nContent-Type: application/pdf; name=b.pdf\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n" + Base64(binary) + "--M--\r\n";
    default: {
      std::string uu;
      for (size_t at = 0; at < 45 * 200 && at < binary.size(); at += 45) {
        // The length character of a uuencoded line: 32 + 45 is 77, 'M', announcing 45 bytes in the
        // 60 characters that follow.
        uu += static_cast<char>(32 + 45);
        for (size_t k = 0; k < 45; k += 3) {
          const auto b = [&](size_t n) { return static_cast<unsigned char>(binary[at + k + n]); };
          const uint32_t v = b(0) << 16 | b(1) << 8 | b(2);
          // Each 6-bit value is shifted into printable range, 1 becoming '!' (33). Zero would
          // become a space, so it is written as a backquote instead.
          for (int s = 18; s >= 0; s -= 6) uu += static_cast<char>((v >> s & 63) ? 32 + (v >> s & 63) : '`');
        }
        uu += "\r\n";
      }
      // The lone backquote is a line of length zero, which ends the uuencoded data before "end".
      return "From: old@example.com\r\nSubject: old style " + std::to_string(i) + "\r\n\r\n" + text +
             "begin 644 file.bin\r\n" + uu + "`\r\nend\r\n";
    }
  }
}

// Nulls the caller's pointer as well, so a second call does nothing.
template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Adds UTF-16 units for the subject and bodies to bytes for the attachments, so the sum serves to
// keep the work alive and is not a size. The sender, address lists, headers and date are fetched
// but add nothing to it.
size_t ReadFully(IMail* mail) {
  size_t read = 0;
  BSTR text = nullptr;
  for (auto getter : {&IMail::get_Subject, &IMail::get_TextBody, &IMail::get_HtmlBody}) {
    (mail->*getter)(&text);
    read += SysStringLen(text);
    SysFreeString(text);
  }
  IMailAddress* from = nullptr;
  mail->get_From(&from);
  Release(from);
  for (auto getter : {&IMail::get_ToList, &IMail::get_CcList}) {
    IAddressCollection* list = nullptr;
    (mail->*getter)(&list);
    Release(list);
  }
  IHeaderCollection* headers = nullptr;
  mail->get_Headers(&headers);
  Release(headers);
  DATE date = 0;
  mail->get_SentDate(&date);
  IAttachmentCollection* attachments = nullptr;
  mail->get_AttachmentList(&attachments);
  LONG count = 0;
  // Without a collection count stays 0, which keeps the loop below from touching the null pointer.
  if (attachments) attachments->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    IAttachment* a = nullptr;
    attachments->get_Item(i, &a);
    VARIANT content;
    VariantInit(&content);
    // parray is meaningful only when vt names an array, so the type is tested before the element
    // count is read.
    if (a && SUCCEEDED(a->get_Content(&content)) && content.vt == (VT_ARRAY | VT_UI1)) {
      read += content.parray->rgsabound[0].cElements;
    }
    VariantClear(&content);
    Release(a);
  }
  Release(attachments);
  return read;
}

struct Corpus {
  std::vector<VARIANT> messages;
  size_t bytes = 0;
  Corpus() {
    // The fixed seed gives the same corpus on each run, which keeps the results comparable.
    std::mt19937 random(20261227);
    for (int i = 0; i < kMessages; ++i) {
      const std::string raw = Message(i, random);
      // The VARIANT is copied as a plain struct, so the vector's entry refers to the same array as
      // v; clearing v here would leave that entry dangling.
      VARIANT v = qp::bench::ByteArrayOf(raw);
      messages.push_back(v);
      bytes += raw.size();
    }
  }
};

void BM_LoadAndReadCorpus(benchmark::State& state) {
  // Built on the first call only and outside the timed loop; the library may call this function
  // several times while it settles the iteration count.
  static Corpus corpus;
  IMail* mail = nullptr;
  if (FAILED(CoCreateInstance(CLSID_Mail, nullptr, CLSCTX_ALL, IID_IMail, reinterpret_cast<void**>(&mail)))) {
    state.SkipWithError("QuillpostObj.Mail cannot be activated");
    return;
  }
  size_t decoded = 0;
  for (auto _ : state) {
    // One mail object takes every message in turn, so object creation is not part of the measured
    // time.
    for (VARIANT& message : corpus.messages) {
      mail->Load(message);
      decoded += ReadFully(mail);
    }
  }
  benchmark::DoNotOptimize(decoded);
  mail->Release();
  // The rate is based on the raw size of the messages, not on the total from ReadFully.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
  state.counters["messages"] = kMessages;
  state.counters["corpus_MB"] = static_cast<double>(corpus.bytes) / 1e6;
}
BENCHMARK(BM_LoadAndReadCorpus)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Registration has to come first, because the benchmark activates the class by its CLSID.
  if (!qp::bench::RegisterBuiltModule(std::string(QP_BINARY_DIR) + "/QuillpostObj.so")) return 2;
  return qp::bench::RunInApartment(argc, argv);
}
