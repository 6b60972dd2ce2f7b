// Parses a corpus of .eml files with this project (activated by ProgID and
// called early-bound, as a host does), GMime and mimetic, doing the same
// work for every message: every header field's key and decoded value of the
// message and every part, Subject/From/To/Cc/date, both bodies, every
// attachment's headers, name and decoded bytes, nested messages walked.
// The three run interleaved, best of N rounds, and the rates are printed
// with their ratios.
//
// usage: parse_compare_bench CORPUS_DIR [ROUNDS [ONLY]]
// ONLY (QuillpostObj, GMime or mimetic) runs that parser alone, for callgrind:
//   valgrind --tool=callgrind --toggle-collect='*TimedRun*' ...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "bench/registered_module.h"
#include "platform/com/activation.h"
#include "platform/com/module.h"

// After the project's headers: glib defines TRUE and FALSE as macros.
#include <gmime/gmime.h>
#include <mimetic/mimetic.h>

namespace {

using Clock = std::chrono::steady_clock;

// What each parser read, summed so that nothing is optimised away and the
// three can be seen to have done comparable work.
struct Tally {
  size_t fields = 0;
  size_t text = 0;
  size_t bytes = 0;
};

std::vector<std::string> ReadCorpus(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> messages;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    messages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return messages;
}

// ---- this project, through COM ------------------------------------------

template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

size_t TakeString(BSTR text) {
  const size_t n = SysStringLen(text);
  SysFreeString(text);
  return n;
}

void ReadHeaders(IHeaderCollection* headers, Tally& tally) {
  LONG count = 0;
  if (!headers || FAILED(headers->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    IHeaderItem* item = nullptr;
    if (FAILED(headers->Item(i, &item)) || !item) continue;
    BSTR text = nullptr;
    item->get_HeaderKey(&text);
    tally.text += TakeString(text);
    text = nullptr;
    item->get_DecodedValue(&text);
    tally.text += TakeString(text);
    ++tally.fields;
    Release(item);
  }
}

void ReadAddresses(IAddressCollection* list, Tally& tally) {
  LONG count = 0;
  if (!list || FAILED(list->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    IMailAddress* address = nullptr;
    if (FAILED(list->get_Item(i, &address)) || !address) continue;
    BSTR text = nullptr;
    address->get_Name(&text);
    tally.text += TakeString(text);
    text = nullptr;
    address->get_Address(&text);
    tally.text += TakeString(text);
    Release(address);
  }
}

bool IsNestedMessage(BSTR type) {
  static const char kType[] = "message/rfc822";
  if (!type || SysStringLen(type) != sizeof kType - 1) return false;
  for (size_t i = 0; i < sizeof kType - 1; ++i) {
    if (type[i] != static_cast<OLECHAR>(kType[i])) return false;
  }
  return true;
}

IMail* NewMail(const CLSID& clsid) {
  IMail* mail = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IMail, reinterpret_cast<void**>(&mail)))) return nullptr;
  return mail;
}

void ReadMail(const CLSID& clsid, IMail* mail, Tally& tally, int depth);

void ReadAttachment(const CLSID& clsid, IAttachment* a, Tally& tally, int depth) {
  IHeaderCollection* headers = nullptr;
  a->get_Headers(&headers);
  ReadHeaders(headers, tally);
  Release(headers);
  BSTR text = nullptr;
  a->get_Name(&text);
  tally.text += TakeString(text);
  text = nullptr;
  a->get_ContentType(&text);
  const bool nested = IsNestedMessage(text);
  tally.text += TakeString(text);
  VARIANT content;
  VariantInit(&content);
  if (SUCCEEDED(a->get_Content(&content)) && content.vt == (VT_ARRAY | VT_UI1)) {
    tally.bytes += content.parray->rgsabound[0].cElements;
    IMail* inner = nested && depth < 8 ? NewMail(clsid) : nullptr;
    if (inner && SUCCEEDED(inner->Load(content))) ReadMail(clsid, inner, tally, depth + 1);
    Release(inner);
  }
  VariantClear(&content);
}

void ReadMail(const CLSID& clsid, IMail* mail, Tally& tally, int depth) {
  IHeaderCollection* headers = nullptr;
  mail->get_Headers(&headers);
  ReadHeaders(headers, tally);
  Release(headers);
  BSTR text = nullptr;
  for (auto getter : {&IMail::get_Subject, &IMail::get_TextBody, &IMail::get_HtmlBody}) {
    text = nullptr;
    (mail->*getter)(&text);
    tally.text += TakeString(text);
  }
  IMailAddress* from = nullptr;
  mail->get_From(&from);
  if (from && SUCCEEDED(from->get_Address(&text))) tally.text += TakeString(text);
  Release(from);
  for (auto getter : {&IMail::get_ToList, &IMail::get_CcList}) {
    IAddressCollection* list = nullptr;
    (mail->*getter)(&list);
    ReadAddresses(list, tally);
    Release(list);
  }
  DATE date = 0;
  mail->get_SentDate(&date);
  IAttachmentCollection* attachments = nullptr;
  mail->get_AttachmentList(&attachments);
  LONG count = 0;
  if (attachments) attachments->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    IAttachment* a = nullptr;
    if (SUCCEEDED(attachments->get_Item(i, &a)) && a) ReadAttachment(clsid, a, tally, depth);
    Release(a);
  }
  Release(attachments);
}

struct ProjectRun {
  CLSID clsid{};
  std::vector<VARIANT> messages;  // what a host holds before it calls Load

  explicit ProjectRun(const std::vector<std::string>& corpus) {
    CLSIDFromProgID(u"QuillpostObj.Mail", &clsid);
    for (const std::string& raw : corpus) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_ARRAY | VT_UI1;
      v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(raw.size()));
      void* data = nullptr;
      SafeArrayAccessData(v.parray, &data);
      std::memcpy(data, raw.data(), raw.size());
      SafeArrayUnaccessData(v.parray);
      messages.push_back(v);
    }
  }
  ~ProjectRun() {
    for (VARIANT& v : messages) VariantClear(&v);
  }
  bool Run(Tally& tally) {
    for (VARIANT& message : messages) {
      IMail* mail = NewMail(clsid);
      if (!mail) return false;
      if (SUCCEEDED(mail->Load(message))) ReadMail(clsid, mail, tally, 0);
      mail->Release();
    }
    return true;
  }
};

// ---- GMime ----------------------------------------------------------------

void GmimeHeaders(GMimeObject* object, Tally& tally) {
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  const int count = g_mime_header_list_get_count(list);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
    const char* name = g_mime_header_get_name(header);
    const char* value = g_mime_header_get_value(header);
    tally.text += std::strlen(name) + (value ? std::strlen(value) : 0);
    ++tally.fields;
  }
}

size_t GmimeAddresses(InternetAddressList* list) {
  if (!list) return 0;
  char* text = internet_address_list_to_string(list, nullptr, FALSE);
  const size_t n = text ? std::strlen(text) : 0;
  g_free(text);
  return n;
}

void GmimeMessage(GMimeMessage* message, Tally& tally, int depth);

void GmimePart(GMimeObject* parent, GMimeObject* part, gpointer data) {
  (void)parent;
  auto& [tally, depth] = *static_cast<std::pair<Tally*, int>*>(data);
  if (GMIME_IS_MESSAGE_PART(part)) {
    GmimeHeaders(part, *tally);
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    if (inner && depth < 8) GmimeMessage(inner, *tally, depth + 1);
    return;
  }
  if (!GMIME_IS_PART(part)) return;
  GmimeHeaders(part, *tally);
  if (GMIME_IS_TEXT_PART(part) && !g_mime_part_is_attachment(GMIME_PART(part))) {
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    tally->text += text ? std::strlen(text) : 0;
    g_free(text);
    return;
  }
  const char* name = g_mime_part_get_filename(GMIME_PART(part));
  tally->text += name ? std::strlen(name) : 0;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  GMimeStream* out = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, out);
  tally->bytes += g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out))->len;
  g_object_unref(out);
}

void GmimeMessage(GMimeMessage* message, Tally& tally, int depth) {
  GmimeHeaders(GMIME_OBJECT(message), tally);
  const char* subject = g_mime_message_get_subject(message);
  tally.text += subject ? std::strlen(subject) : 0;
  tally.text += GmimeAddresses(g_mime_message_get_from(message));
  tally.text += GmimeAddresses(g_mime_message_get_to(message));
  tally.text += GmimeAddresses(g_mime_message_get_cc(message));
  if (GDateTime* date = g_mime_message_get_date(message)) tally.text += g_date_time_get_year(date) > 0;
  std::pair<Tally*, int> data{&tally, depth};
  g_mime_message_foreach(message, GmimePart, &data);
}

bool GmimeRun(const std::vector<std::string>& corpus, Tally& tally) {
  for (const std::string& raw : corpus) {
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (message) GmimeMessage(message, tally, 0);
    if (message) g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
  }
  return true;
}

// ---- mimetic ----------------------------------------------------------------

void MimeticEntity(mimetic::MimeEntity& entity, Tally& tally, int depth);

std::string MimeticDecoded(mimetic::MimeEntity& entity) {
  const std::string& body = entity.body();
  const mimetic::istring& mechanism = entity.header().contentTransferEncoding().mechanism();
  std::string out;
  out.reserve(body.size());
  if (mechanism == "base64") {
    mimetic::Base64::Decoder decoder;
    mimetic::decode(body.begin(), body.end(), decoder, std::back_inserter(out));
  } else if (mechanism == "quoted-printable") {
    mimetic::QP::Decoder decoder;
    mimetic::decode(body.begin(), body.end(), decoder, std::back_inserter(out));
  } else {
    out = body;
  }
  return out;
}

void MimeticLeaf(mimetic::MimeEntity& entity, Tally& tally, int depth) {
  const mimetic::ContentType& type = entity.header().contentType();
  const std::string decoded = MimeticDecoded(entity);
  if (type.type() == "message" && type.subtype() == "rfc822" && depth < 8) {
    mimetic::MimeEntity inner(decoded.begin(), decoded.end());
    MimeticEntity(inner, tally, depth + 1);
    return;
  }
  const bool attachment = entity.header().contentDisposition().type() == "attachment" || type.type() != "text";
  if (!attachment) {
    tally.text += decoded.size();
    return;
  }
  std::string name = entity.header().contentDisposition().param("filename");
  if (name.empty()) name = type.param("name");
  tally.text += name.size();
  tally.bytes += decoded.size();
}

void MimeticEntity(mimetic::MimeEntity& entity, Tally& tally, int depth) {
  mimetic::Header& header = entity.header();
  for (const mimetic::Field& field : header) {
    tally.text += field.name().size() + field.value().size();
    ++tally.fields;
  }
  if (depth == 0 || header.hasField("Subject")) {
    tally.text += header.subject().size() + header.from().str().size() + header.to().str().size() +
                  header.cc().str().size() + header.field("Date").value().size();
  }
  if (header.contentType().isMultipart()) {
    for (mimetic::MimeEntity* part : entity.body().parts()) MimeticEntity(*part, tally, depth);
    return;
  }
  MimeticLeaf(entity, tally, depth);
}

bool MimeticRun(const std::vector<std::string>& corpus, Tally& tally) {
  for (const std::string& raw : corpus) {
    mimetic::MimeEntity entity(raw.begin(), raw.end());
    MimeticEntity(entity, tally, 0);
  }
  return true;
}

// ---- the interleaved rounds ---------------------------------------------

struct Contender {
  const char* name = "";
  double best = 1e30;
  Tally tally;
};

// Not inlined, so that callgrind can count the timed work alone.
template <class F>
__attribute__((noinline)) void TimedRun(F& run, Tally& tally) {
  run(tally);
}

template <class F>
void Time(Contender& who, const char* only, F&& run) {
  if (*only && std::strcmp(only, who.name) != 0) return;
  Tally tally;
  const auto start = Clock::now();
  TimedRun(run, tally);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  who.best = std::min(who.best, seconds);
  who.tally = tally;
}

bool Ran(const Contender& c) { return c.best < 1e30; }

// How many times faster than the peer c ran; 0 when either did not run.
double Ratio(const Contender& c, const Contender& peer) { return Ran(c) && Ran(peer) ? peer.best / c.best : 0; }

void Report(const std::vector<Contender>& all, double mib) {
  std::printf("%-12s %10s %10s %8s %10s %12s %12s\n", "parser", "best s", "MiB/s", "vs GMime", "vs mimetic",
              "fields", "decoded B");
  for (const Contender& c : all) {
    if (!Ran(c)) continue;  // ONLY named another
    std::printf("%-12s %10.3f %10.1f %8.2f %10.2f %12zu %12zu\n", c.name, c.best, mib / c.best, Ratio(c, all[1]),
                Ratio(c, all[2]), c.tally.fields, c.tally.bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const char* only = argc > 3 ? argv[3] : "";
  const std::vector<std::string> corpus = ReadCorpus(argv[1]);
  size_t bytes = 0;
  for (const std::string& m : corpus) bytes += m.size();
  const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("corpus: %zu messages, %.1f MiB, best of %d interleaved rounds\n", corpus.size(), mib, rounds);
  if (!qp::bench::RegisterBuiltModule(std::string(QP_BINARY_DIR) + "/QuillpostObj.so")) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  g_mime_init();
  int status = 0;
  {
    ProjectRun project(corpus);
    std::vector<Contender> all(3);
    all[0].name = "QuillpostObj";
    all[1].name = "GMime";
    all[2].name = "mimetic";
    for (int round = 0; round < rounds && status == 0; ++round) {
      Time(all[0], only, [&](Tally& t) { status = project.Run(t) ? 0 : 1; });
      Time(all[1], only, [&](Tally& t) { GmimeRun(corpus, t); });
      Time(all[2], only, [&](Tally& t) { MimeticRun(corpus, t); });
    }
    if (status == 0) Report(all, mib);
    else std::fprintf(stderr, "QuillpostObj.Mail cannot be activated\n");
  }
  g_mime_shutdown();
  CoUninitialize();
  return status;
}
