// The work every parse benchmark does for one message, the same for this
// project (activated by ProgID, called early-bound, as a host does), GMime
// and mimetic: every header field's key and decoded value of the message and
// every part, Subject/From/To/Cc/date, both bodies, every attachment's
// headers, name and decoded bytes, nested messages walked.
#pragma once

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "QuillpostObj.h"
#include "bench/registered_module.h"
#include "platform/com/activation.h"

// After the project's headers: glib defines TRUE and FALSE as macros.
#include <gmime/gmime.h>
#include <mimetic/mimetic.h>

namespace qp::bench {

// What each parser read, summed so that nothing is optimised away and the
// three can be seen to have done comparable work.
struct Tally {
  // The counters keep adding up for as long as a caller passes the same Tally. text mixes units:
  // UTF-16 units for this project, bytes for GMime and mimetic, so the totals can be compared only
  // roughly.
  size_t fields = 0;
  size_t text = 0;
  size_t bytes = 0;
  size_t held = 0;  // the largest text or byte array handed out at once

  // Keeps a maximum, not a sum: Hold(300) followed by Hold(100) leaves 300.
  void Hold(size_t n) { held = std::max(held, n); }
};

// ---- this project, through COM ------------------------------------------

template <class T>
inline void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Takes ownership of the string: the length is read first, then the string is freed, and the
// caller's pointer must not be used again. A null BSTR counts as 0.
inline size_t TakeString(BSTR text) {
  const size_t n = SysStringLen(text);
  SysFreeString(text);
  return n;
}

// A missing collection or a failed count adds nothing, and an item that cannot be fetched is
// skipped without counting as a field.
inline void ReadHeaders(IHeaderCollection* headers, Tally& tally) {
  LONG count = 0;
  if (!headers || FAILED(headers->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    IHeaderItem* item = nullptr;
    if (FAILED(headers->Item(i, &item)) || !item) continue;
    BSTR text = nullptr;
    item->get_HeaderKey(&text);
    tally.text += TakeString(text);
    // TakeString has freed the old string. Without this reset, a getter that failed and left text
    // alone would cause a second free.
    text = nullptr;
    item->get_DecodedValue(&text);
    tally.text += TakeString(text);
    ++tally.fields;
    Release(item);
  }
}

// Adds the name and address of each entry to text; unlike header fields, addresses are not counted
// in fields.
inline void ReadAddresses(IAddressCollection* list, Tally& tally) {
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

// Matches the 14 characters exactly, case included, so a type followed by parameters or written
// "Message/RFC822" is not taken as nested. The units are compared one by one because OLECHAR is
// wider than char.
inline bool IsNestedMessage(BSTR type) {
  static const char kType[] = "message/rfc822";
  if (!type || SysStringLen(type) != sizeof kType - 1) return false;
  for (size_t i = 0; i < sizeof kType - 1; ++i) {
    if (type[i] != static_cast<OLECHAR>(kType[i])) return false;
  }
  return true;
}


// Returns null when activation fails; otherwise the caller owns the reference and must release it.
inline IMail* NewMail(const CLSID& clsid) {
  IMail* mail = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IMail, reinterpret_cast<void**>(&mail)))) return nullptr;
  return mail;
}

// Declared ahead because ReadAttachment and ReadMail call each other for nested messages.
inline void ReadMail(const CLSID& clsid, IMail* mail, Tally& tally, int depth);

inline void ReadAttachment(const CLSID& clsid, IAttachment* a, Tally& tally, int depth) {
  IHeaderCollection* headers = nullptr;
  a->get_Headers(&headers);
  ReadHeaders(headers, tally);
  Release(headers);
  BSTR text = nullptr;
  a->get_Name(&text);
  tally.text += TakeString(text);
  text = nullptr;
  a->get_ContentType(&text);
  // Must come before TakeString, which frees the string being tested.
  const bool nested = IsNestedMessage(text);
  tally.text += TakeString(text);
  VARIANT content;
  VariantInit(&content);
  if (SUCCEEDED(a->get_Content(&content)) && content.vt == (VT_ARRAY | VT_UI1)) {
    // A nested message counts here with its whole size, and what is found inside it is added on
    // top. GmimePart and MimeticLeaf add only what is inside.
    tally.bytes += content.parray->rgsabound[0].cElements;
    tally.Hold(content.parray->rgsabound[0].cElements);
    // The outermost message has depth 0, so at most eight levels of nested messages are opened;
    // beyond that the attachment's bytes still count. content is cleared only after inner is
    // released, so the array outlives the object loaded from it.
    IMail* inner = nested && depth < 8 ? NewMail(clsid) : nullptr;
    if (inner && SUCCEEDED(inner->Load(content))) ReadMail(clsid, inner, tally, depth + 1);
    Release(inner);
  }
  VariantClear(&content);
}

inline void ReadMail(const CLSID& clsid, IMail* mail, Tally& tally, int depth) {
  IHeaderCollection* headers = nullptr;
  mail->get_Headers(&headers);
  ReadHeaders(headers, tally);
  Release(headers);
  BSTR text = nullptr;
  for (auto getter : {&IMail::get_Subject, &IMail::get_TextBody, &IMail::get_HtmlBody}) {
    text = nullptr;
    (mail->*getter)(&text);
    // Hold takes bytes while text takes UTF-16 units: a body of 100 units offers 200 here and adds
    // 100 below. The order matters, since TakeString frees the string.
    tally.Hold(SysStringByteLen(text));
    tally.text += TakeString(text);
  }
  IMailAddress* from = nullptr;
  mail->get_From(&from);
  // text still holds the pointer freed in the loop above, so it is taken only after get_Address
  // has succeeded and replaced it.
  if (from && SUCCEEDED(from->get_Address(&text))) tally.text += TakeString(text);
  Release(from);
  for (auto getter : {&IMail::get_ToList, &IMail::get_CcList}) {
    IAddressCollection* list = nullptr;
    (mail->*getter)(&list);
    ReadAddresses(list, tally);
    Release(list);
  }
  DATE date = 0;
  // The date is read for the work it causes; nothing is tallied.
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


// ---- GMime ----------------------------------------------------------------

inline void GmimeHeaders(GMimeObject* object, Tally& tally) {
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

inline size_t GmimeAddresses(InternetAddressList* list) {
  if (!list) return 0;
  // FALSE asks for readable text instead of the encoded form. The string is newly allocated and
  // has to be freed with g_free.
  char* text = internet_address_list_to_string(list, nullptr, FALSE);
  const size_t n = text ? std::strlen(text) : 0;
  g_free(text);
  return n;
}

inline void GmimeMessage(GMimeMessage* message, Tally& tally, int depth);

// Callback for g_mime_message_foreach, called once per MIME object; data points to the pair that
// GmimeMessage keeps on its stack.
inline void GmimePart(GMimeObject* parent, GMimeObject* part, gpointer data) {
  (void)parent;
  auto& [tally, depth] = *static_cast<std::pair<Tally*, int>*>(data);
  if (GMIME_IS_MESSAGE_PART(part)) {
    GmimeHeaders(part, *tally);
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    // foreach does not descend into an enclosed message, so the walk is started again here, with
    // the same limit of eight levels as ReadAttachment.
    if (inner && depth < 8) GmimeMessage(inner, *tally, depth + 1);
    return;
  }
  // Multipart containers stop here and add nothing; foreach delivers their children in calls of
  // their own.
  if (!GMIME_IS_PART(part)) return;
  GmimeHeaders(part, *tally);
  // A text part marked as an attachment does not enter this branch and is counted below by its
  // name and decoded bytes.
  if (GMIME_IS_TEXT_PART(part) && !g_mime_part_is_attachment(GMIME_PART(part))) {
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    tally->text += text ? std::strlen(text) : 0;
    tally->Hold(text ? std::strlen(text) : 0);
    g_free(text);
    return;
  }
  const char* name = g_mime_part_get_filename(GMIME_PART(part));
  tally->text += name ? std::strlen(name) : 0;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  GMimeStream* out = g_mime_stream_mem_new();
  // Writing the wrapper to a memory stream undoes the transfer encoding, so the length read next
  // is the decoded size. The byte array belongs to the stream and must be read before the unref.
  g_mime_data_wrapper_write_to_stream(content, out);
  tally->bytes += g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out))->len;
  tally->Hold(g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out))->len);
  g_object_unref(out);
}

inline void GmimeMessage(GMimeMessage* message, Tally& tally, int depth) {
  GmimeHeaders(GMIME_OBJECT(message), tally);
  const char* subject = g_mime_message_get_subject(message);
  tally.text += subject ? std::strlen(subject) : 0;
  tally.text += GmimeAddresses(g_mime_message_get_from(message));
  tally.text += GmimeAddresses(g_mime_message_get_to(message));
  tally.text += GmimeAddresses(g_mime_message_get_cc(message));
  // Adds at most 1, just enough to make use of the parsed date.
  if (GDateTime* date = g_mime_message_get_date(message)) tally.text += g_date_time_get_year(date) > 0;
  std::pair<Tally*, int> data{&tally, depth};
  g_mime_message_foreach(message, GmimePart, &data);
}

// Needs g_mime_init to have run. When no message can be constructed, the tally stays as it was.
inline void GmimeReadOne(const std::string& raw, Tally& tally) {
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  if (message) GmimeMessage(message, tally, 0);
  if (message) g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
}

// ---- mimetic ----------------------------------------------------------------

inline void MimeticEntity(mimetic::MimeEntity& entity, Tally& tally, int depth);

inline std::string MimeticDecoded(mimetic::MimeEntity& entity) {
  const std::string& body = entity.body();
  // mechanism is a case-insensitive string, so "BASE64" matches below as well.
  const mimetic::istring& mechanism = entity.header().contentTransferEncoding().mechanism();
  std::string out;
  // Decoding does not lengthen the data (76 base64 characters give 57 bytes), so one allocation is
  // enough.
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

inline void MimeticLeaf(mimetic::MimeEntity& entity, Tally& tally, int depth) {
  const mimetic::ContentType& type = entity.header().contentType();
  const std::string decoded = MimeticDecoded(entity);
  tally.Hold(decoded.size());
  // The nested message is parsed from the decoded bytes, and only its contents are tallied. At
  // depth 8 it falls through and counts as an ordinary attachment.
  if (type.type() == "message" && type.subtype() == "rfc822" && depth < 8) {
    mimetic::MimeEntity inner(decoded.begin(), decoded.end());
    MimeticEntity(inner, tally, depth + 1);
    return;
  }
  // Everything that is not text counts as an attachment, even an inline image; text counts as one
  // only when its disposition says so.
  const bool attachment = entity.header().contentDisposition().type() == "attachment" || type.type() != "text";
  if (!attachment) {
    tally.text += decoded.size();
    return;
  }
  std::string name = entity.header().contentDisposition().param("filename");
  // The name from Content-Type is used only when Content-Disposition gives none.
  if (name.empty()) name = type.param("name");
  tally.text += name.size();
  tally.bytes += decoded.size();
}

inline void MimeticEntity(mimetic::MimeEntity& entity, Tally& tally, int depth) {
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
    // Parts keep the depth of their parent, because depth counts nested messages and not multipart
    // levels.
    for (mimetic::MimeEntity* part : entity.body().parts()) MimeticEntity(*part, tally, depth);
    return;
  }
  MimeticLeaf(entity, tally, depth);
}

inline void MimeticReadOne(const std::string& raw, Tally& tally) {
  mimetic::MimeEntity entity(raw.begin(), raw.end());
  MimeticEntity(entity, tally, 0);
}

}  // namespace qp::bench
