// The fields of a .msg being written, read from the Mail through its own
// getters, as a host would see them.
#include "base/byte_variant.h"
#include "message/mail.h"
#include "message/utf8_bstr.h"
#include "outlook/msg_record.h"
#include "outlook/msg_writer.h"
#include "platform/sys/time.h"

namespace {

template <class T>
std::string TextOf(T* object, HRESULT (STDMETHODCALLTYPE T::*getter)(BSTR*)) {
  // The getter hands over a BSTR that must be freed here; a null object or a failed getter gives
  // an empty string.
  BSTR text = nullptr;
  if (!object || FAILED((object->*getter)(&text))) return {};
  std::string utf8 = qp::message::BstrToUtf8(text);
  SysFreeString(text);
  return utf8;
}

// A local date as a UTC file time; a date without one (before 1601)
// leaves the time as it was.
void DateToFileTime(DATE date, FILETIME& out) {
  SYSTEMTIME local, utc;
  FILETIME ft;
  if (!VariantTimeToSystemTime(date, &local) || !qp::sys::LocalTimeToSystemTime(&local, &utc) ||
      !qp::sys::SystemTimeToFileTime(&utc, &ft))
    return;
  out = ft;
}

// Strips only CR and LF, so spaces and tabs at the ends stay: "\r\nSubject: a\r\n\r\n" becomes
// "Subject: a".
std::string TrimLineBreaks(std::string_view text) {
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

// The record arrives filled from a template, so what the mail should decide is overwritten or
// cleared here. A getter that fails leaves an empty text, but a sender or date that can't be read
// keeps the template's value.
void CMail::FillOutlookRecord(qp::outlook::MsgRecord& record, VARIANT_BOOL unsent) {
  qp::frame::ComPtr<IMailAddress> from;
  if (SUCCEEDED(get_From(from.put())) && from) {
    record.m_SenderName = TextOf(from.get(), &IMailAddress::get_Name);
    record.m_SenderAddress = TextOf(from.get(), &IMailAddress::get_Address);
  }
  record.m_Subject = TextOf<IMail>(this, &IMail::get_Subject);
  record.m_TransportHeaders.clear();
  // Headers are kept only for a message that counts as sent. The block is filled by now, because
  // the getters above run ParseHeaders; trimming first makes it end in exactly one blank line.
  if (unsent == 0) record.m_TransportHeaders = TrimLineBreaks(m_Header.block) + "\r\n\r\n";
  DATE date = 0;
  if (SUCCEEDED(get_SentDate(&date))) DateToFileTime(date, record.m_SentTime);
  if (SUCCEEDED(get_ReceivedDate(&date))) DateToFileTime(date, record.m_ReceivedTime);
  record.m_TextBody = TextOf<IMail>(this, &IMail::get_TextBody);
  record.m_HtmlBody = TextOf<IMail>(this, &IMail::get_HtmlBody);
  FillOutlookRecipients(record);
}

// Reads the address arrays directly and doesn't parse, so it must run after a getter that has
// called ParseHeaders, as FillOutlookRecord does.
void CMail::FillOutlookRecipients(qp::outlook::MsgRecord& record) {
  const auto take = [](std::vector<qp::outlook::MsgAddress>& to, const AddressArray& from) {
    to.clear();
    for (const auto& a : from) {
      to.push_back({TextOf(a.get(), &IMailAddress::get_Name), TextOf(a.get(), &IMailAddress::get_Address)});
    }
  };
  take(record.m_To, m_To);
  take(record.m_Cc, m_Cc);
  take(record.m_Bcc, m_Bcc);
  // Drops attachments that came with the template; those of the mail travel in the separate list
  // made by FillOutlookAttachments.
  record.m_Attachments.clear();
}

void CMail::FillOutlookAttachments(std::vector<qp::outlook::MsgOutAttachment>& attachments) {
  // Fills m_Attachments, which would otherwise be read before the MIME structure is known.
  ParseBody();
  for (const auto& a : m_Attachments) {
    qp::outlook::MsgOutAttachment out{TextOf(a.get(), &IAttachment::get_Name),
                                      TextOf(a.get(), &IAttachment::get_ContentID),
                                      TextOf(a.get(), &IAttachment::get_ContentType), {}};
    VARIANT content;
    VariantInit(&content);
    BYTE* bytes = nullptr;
    DWORD count = 0;
    // An attachment whose content can't be read is still written, with its name and type but no
    // bytes, so the count matches the mail.
    if (SUCCEEDED(a->get_Content(&content)) && VariantToBytes(&content, &bytes, &count)) {
      out.content.assign(bytes, bytes + count);
      // The bytes are a separate heap buffer, not part of the variant, so both need their own
      // release.
      std::free(bytes);
    }
    VariantClear(&content);
    attachments.push_back(std::move(out));
  }
}
