// Mail.Update and the header part of the composed message.
#include "message/mail_compose.h"

#include <strings.h>

#include <cstring>

#include "base/byte_variant.h"
#include "base/dates.h"
#include "base/header_words.h"
#include "base/string_helpers.h"
#include "frame/com_ptr.h"
#include "message/mail.h"
#include "message/mime_build.h"
#include "message/utf8_bstr.h"
#include "platform/sys/time.h"

using qp::frame::ComPtr;

namespace qp::message {

namespace {

// Fields the composer writes itself; the old ones would be duplicates.
bool IsComposedField(const std::string& name) {
  static const char* const kOwn[] = {"Reply-To", "From", "To", "Cc", "Bcc", "Subject", "Date", "Mime-Version"};
  for (const char* own : kOwn) {
    if (strcasecmp(name.c_str(), own) == 0) return true;
  }
  // The prefix test takes in Content-Type, Content-ID and the rest of that family, because
  // ComposeBodyEntity writes fresh ones for the rebuilt body.
  return strncasecmp(name.c_str(), "Content-", 8) == 0;
}

// Takes over the string: it is copied to UTF-8 and then freed, so a caller must not touch the BSTR
// afterwards.
std::string TextOf(BSTR text) {
  std::string out = BstrToUtf8(text);
  SysFreeString(text);
  return out;
}

std::string AddressLine(const char* field, IMailAddress* address) {
  return std::string(field) + ": " + FormatAddress(address) + "\r\n";
}

// A list without usable addresses gives no line at all, so the message gets no empty To, Cc or Bcc
// field.
std::string ListLine(const char* field, IAddressCollection* list) {
  const std::string text = FormatAddressHeader(list);
  return text.empty() ? std::string() : std::string(field) + ": " + text + "\r\n";
}

// SentDate is local time; the zone rules of that very date give its
// offset, so a winter date keeps its winter offset whenever it is written.
std::string DateLine(IMail* mail) {
  DATE date = 0;
  mail->get_SentDate(&date);
  SYSTEMTIME local = {};
  SYSTEMTIME utc = {};
  int64_t seconds = 0;
  // If either conversion fails, seconds stays 0 and the field is still written, with the date of 1
  // January 1970 UTC.
  if (VariantTimeToSystemTime(date, &local) && qp::sys::LocalTimeToSystemTime(&local, &utc)) {
    seconds = qp::sys::SystemTimeToUnixSeconds(&utc);
  }
  return "Date: " + FormatRfc822Date(seconds) + "\r\n";
}

}  // namespace

std::string MergeOtherHeaders(IMail* mail) {
  ComPtr<IHeaderCollection> headers;
  if (FAILED(mail->get_Headers(headers.put())) || !headers) return {};
  LONG count = 0;
  headers->get_Count(&count);
  std::string out;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IHeaderItem> item;
    if (FAILED(headers->Item(i, item.put())) || !item) continue;
    BSTR key = nullptr;
    BSTR value = nullptr;
    item->get_HeaderKey(&key);
    item->get_HeaderValue(&value);
    std::string name = TextOf(key);
    const std::string text = TextOf(value);
    // The name is trimmed before the comparison; otherwise a key such as "Subject " would not
    // match and the field would appear twice.
    TrimChars(name, " \r\n\t");
    if (IsComposedField(name)) continue;
    out += FieldLine(name, text);
  }
  return out;
}

// The body entity has to come last: it begins with the message's own Content-Type field and holds
// the blank line that ends the header, so a field appended after it would land in the body.
std::string ComposeMime(IMail* mail) {
  std::string out = MergeOtherHeaders(mail);
  ComPtr<IMailAddress> replyTo;
  ComPtr<IMailAddress> from;
  mail->get_ReplyTo(replyTo.put());
  mail->get_From(from.put());
  out += AddressLine("Reply-To", replyTo.get());
  out += AddressLine("From", from.get());
  ComPtr<IAddressCollection> list;
  if (SUCCEEDED(mail->get_ToList(list.put()))) out += ListLine("To", list.get());
  if (SUCCEEDED(mail->get_CcList(list.put()))) out += ListLine("Cc", list.get());
  if (SUCCEEDED(mail->get_BccList(list.put()))) out += ListLine("Bcc", list.get());
  BSTR subject = nullptr;
  mail->get_Subject(&subject);
  out += "Subject: " + EncodeHeaderWord(TextOf(subject).c_str(), "utf-8") + "\r\n";
  out += DateLine(mail);
  out += "MIME-Version: 1.0\r\n";
  out += ComposeBodyEntity(mail);
  return out;
}

}  // namespace qp::message

// The text is composed in full before Load is called, because Load starts with Clear and the
// composer reads this same object through its getters. The variant is only a carrier for the bytes
// and is cleared here whether or not Load succeeds.
HRESULT CMail::Update() {
  const std::string text = qp::message::ComposeMime(this);
  VARIANT bytes;
  VariantInit(&bytes);
  BytesToVariant(text.data(), static_cast<LONG>(text.size()), &bytes);
  const HRESULT hr = Load(bytes);
  VariantClear(&bytes);
  return hr;
}
