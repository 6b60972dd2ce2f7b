// The IMail properties: header-level ones parse the header block first,
// body-level ones the MIME structure.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/header_fields.h"
#include "base/html_text.h"
#include "base/string_convert.h"
#include "base/string_helpers.h"
#include "frame/companion.h"
#include "message/header_parse.h"
#include "message/header_scan.h"
#include "message/mail.h"
#include "message/utf8_bstr.h"
#include "platform/sys/time.h"

using qp::frame::ComPtr;
using qp::message::Utf8ToBstrOut;

namespace {

VARIANT_BOOL AsBool(bool flag) { return flag ? VARIANT_TRUE : VARIANT_FALSE; }

std::string Lower(std::string text) {
  // The unsigned char parameter matters: a UTF-8 byte above 0x7F would be negative as a plain
  // char, which tolower does not accept.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A VT_ARRAY | VT_VARIANT of VT_DISPATCH elements.
template <class Itf>
HRESULT ObjectArrayOut(const std::vector<ComPtr<Itf>>& items, VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  if (!array) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    VARIANT element;
    VariantInit(&element);
    element.vt = VT_DISPATCH;
    // The element borrows the pointer without AddRef, so it must not be cleared after the put:
    // VariantClear would release a reference that items still owns.
    element.pdispVal = items[static_cast<size_t>(i)].get();
    SafeArrayPutElement(array, &i, &element);  // copies, with its own reference
  }
  // The variant is set only once the array is full, and its former content is overwritten without
  // being released.
  pVal->vt = VT_ARRAY | VT_VARIANT;
  pVal->parray = array;
  return S_OK;
}

// Stands in for a missing sender, so a host gets an object with nothing in it; the pointer is null
// only if the object can't be created.
ComPtr<IMailAddress> EmptyAddress() {
  ComPtr<IMailAddress> address;
  qp::frame::CreateCompanion(CLSID_MailAddress, IID_IMailAddress, address.put());
  return address;
}

DATE NowAsDate() {
  SYSTEMTIME now;
  qp::sys::GetLocalTime(&now);
  DATE date = 0;
  SystemTimeToVariantTime(&now, &date);
  return date;
}

}  // namespace

// Searches the block as it is and doesn't parse, so callers run ParseHeaders first. The result
// tells whether the field exists, which an empty value alone can't show.
bool CMail::HeaderField(const char* name, std::string& value) const {
  std::string_view found;
  const bool has = qp::message::FindHeaderField(m_Header.block, name, found);
  value.assign(found);
  return has;
}

const std::string& CMail::TextBodyUtf8() {
  // Static, so that the returned reference stays valid after the call when there is no MIME
  // structure.
  static const std::string kNone;
  return m_Mime ? m_Mime->TextBodyString() : kNone;
}

// Here a missing field and an empty one look the same; use the other overload where the difference
// counts.
std::string CMail::HeaderField(const char* name) const {
  std::string value;
  HeaderField(name, value);
  return value;
}

// Turns header text into a new collection, in the order of the fields, with names and values
// converted through m_CodePage. A field whose item can't be created is left out, while a
// collection that can't be created gives a null pointer.
ComPtr<IHeaderCollection> CMail::CollectionOf(std::string_view headerText) const {
  ComPtr<IHeaderCollection> headers;
  if (FAILED(qp::frame::CreateCompanion(CLSID_HeaderCollection, IID_IHeaderCollection, headers.put()))) {
    return {};
  }
  for (const qp::message::HeaderFieldView& field : qp::message::ScanHeaderFields(headerText)) {
    if (field.name.empty()) continue;
    ComPtr<IHeaderItem> item;
    if (FAILED(qp::frame::CreateCompanion(CLSID_HeaderItem, IID_IHeaderItem, item.put())) || !item) continue;
    BSTR key = ViewToBstr(field.name, m_CodePage);
    BSTR text = ViewToBstr(field.value, m_CodePage);
    item->put_HeaderKey(key);
    item->put_HeaderValue(text);
    // The item was handed these strings as plain inputs, so they still belong to this loop and are
    // freed in each round.
    SysFreeString(key);
    SysFreeString(text);
    headers->Add(item.get());
  }
  return headers;
}

HRESULT CMail::get_Subject(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  return Utf8ToBstrOut(m_Header.subject, pVal);
}

HRESULT CMail::get_From(IMailAddress** pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  // The address object is made on the first call and kept, so hosts share one object and a change
  // made through it shows up in later calls.
  if (!m_From) {
    std::string value;
    if (HeaderField("From", value)) {
      m_From = AddressOf(value, m_CodePage);
    } else {
      m_From = EmptyAddress();
    }
  }
  *pVal = ComPtr<IMailAddress>(m_From).detach();
  return S_OK;
}

HRESULT CMail::get_ReplyTo(IMailAddress** pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  if (!m_ReplyTo) {
    std::string value;
    // Replies go to the sender when there is no Reply-To: with only "From: A" this gives A, in an
    // object separate from the one get_From returns.
    if (HeaderField("Reply-To", value) || HeaderField("From", value)) {
      m_ReplyTo = AddressOf(value, m_CodePage);
    } else {
      m_ReplyTo = EmptyAddress();
    }
  }
  *pVal = ComPtr<IMailAddress>(m_ReplyTo).detach();
  return S_OK;
}

HRESULT CMail::get_Headers(IHeaderCollection** pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  if (!m_Headers) m_Headers = CollectionOf(m_Header.block);
  *pVal = ComPtr<IHeaderCollection>(m_Headers).detach();
  return S_OK;
}

// The array is passed by reference to a member, so entries that ParseHeaders adds here are still
// seen by the copy below.
HRESULT CMail::AddressesOut(const AddressArray& array, VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  return ObjectArrayOut(array, pVal);
}

HRESULT CMail::get_To(VARIANT* pVal) {
  ParseHeaders();
  return AddressesOut(m_To, pVal);
}
// A second name for To, with the same result.
HRESULT CMail::get_ToAddr(VARIANT* pVal) { return get_To(pVal); }
HRESULT CMail::get_Cc(VARIANT* pVal) {
  ParseHeaders();
  return AddressesOut(m_Cc, pVal);
}
HRESULT CMail::get_Bcc(VARIANT* pVal) {
  ParseHeaders();
  return AddressesOut(m_Bcc, pVal);
}

// Fills the cached collection once from the array and returns another reference to it. The
// collection holds the same address objects as the array, but later changes to the array don't
// reach it. If it can't be created the result is null, and the list getters pass that on with
// S_OK.
ComPtr<IAddressCollection> CMail::ListOf(const AddressArray& array, ComPtr<IAddressCollection>& cache) {
  ParseHeaders();
  if (!cache) {
    if (SUCCEEDED(qp::frame::CreateCompanion(CLSID_AddressCollection, IID_IAddressCollection, cache.put())) &&
        cache) {
      for (const ComPtr<IMailAddress>& address : array) cache->Add(address.get());
    }
  }
  return cache;
}

HRESULT CMail::get_ToList(IAddressCollection** pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  *pVal = ListOf(m_To, m_ToList).detach();
  return S_OK;
}
HRESULT CMail::get_CcList(IAddressCollection** pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  *pVal = ListOf(m_Cc, m_CcList).detach();
  return S_OK;
}
HRESULT CMail::get_BccList(IAddressCollection** pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  *pVal = ListOf(m_Bcc, m_BccList).detach();
  return S_OK;
}

// Folds X-Priority into three levels: below 3 gives 1, above 3 gives 5, and 3 or no value gives 3.
// So "2" gives 1 and "4 (Low)" gives 5, as strtol stops at the first character that is no digit.
// Text without a number reads as 0 and gives 1.
HRESULT CMail::get_Priority(LONG* pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  std::string value = HeaderField("X-Priority");
  TrimChars(value, " \r\n\t");
  if (value.empty()) {
    *pVal = 3;
    return S_OK;
  }
  const long number = std::strtol(value.c_str(), nullptr, 10);
  *pVal = number < 3 ? 1 : number > 3 ? 5 : 3;
  return S_OK;
}

// A missing or unreadable Date gives the current local time, so for such a message two calls can
// give different values.
HRESULT CMail::get_SentDate(DATE* pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  std::string value;
  SYSTEMTIME local;
  if (HeaderField("Date", value) && qp::message::ParseRfc822Date(value.c_str(), local)) {
    SystemTimeToVariantTime(&local, pVal);
  } else {
    *pVal = NowAsDate();
  }
  return S_OK;
}

// Uses the date in a Received field; without a readable one it falls back to the sent date, and
// through that to the current time.
HRESULT CMail::get_ReceivedDate(DATE* pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  std::string value;
  SYSTEMTIME local;
  if (HeaderField("Received", value) && qp::message::ParseRfc822Date(value.c_str(), local)) {
    SystemTimeToVariantTime(&local, pVal);
    return S_OK;
  }
  return get_SentDate(pVal);
}

// A guess from the Content-Type and the subject, both in lower case. "Delivery Status Notification
// (Failure)" counts, as it has both "delivery" and "failure"; "Delivery on Monday" does not. A
// multipart/report type is enough whatever the subject says.
HRESULT CMail::get_IsReport(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  ParseHeaders();
  const std::string type = Lower(HeaderField("Content-Type"));
  const std::string subject = Lower(m_Header.subject);
  const auto has = [&subject](const char* word) { return subject.find(word) != std::string::npos; };
  const bool report = type.find("report") != std::string::npos || has("failure notice") ||
                      (has("delivery") && (has("failure") || has("failed") || has("delay")));
  *pVal = AsBool(report);
  return S_OK;
}

HRESULT CMail::get_TextBody(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  ParseBody();
  // Straight from the decoded text, which for most bodies is the message.
  return Utf8ToBstrOut(m_Mime ? m_Mime->TextBody() : std::string_view(), pVal);
}

// Prefers the HTML of the message and makes HTML from the plain text only when there is none. A
// message without a MIME structure gives an empty string.
HRESULT CMail::get_HtmlBody(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  ParseBody();
  if (!m_Mime) return Utf8ToBstrOut({}, pVal);
  const std::string_view html = m_Mime->ChosenHtml();
  if (!html.empty()) return Utf8ToBstrOut(html, pVal);
  // HTML made from the text goes into the BSTR as it is made, never held.
  *pVal = TextToHtmlBstr(m_Mime->ChosenText());
  return S_OK;
}

HRESULT CMail::get_OriginalBodyFormat(LONG* pVal) {
  if (!pVal) return E_POINTER;
  ParseBody();
  *pVal = m_OriginalBodyFormat;
  return S_OK;
}

HRESULT CMail::get_HasAlternativeBody(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  ParseBody();
  *pVal = AsBool(m_HasAlternativeBody);
  return S_OK;
}

HRESULT CMail::get_BodyHeaders(IHeaderCollection** pVal) {
  if (!pVal) return E_POINTER;
  ParseBody();
  // Without a MIME structure the collection is made from empty text, so the host gets an empty
  // collection and not a null one.
  if (!m_BodyHeaders) m_BodyHeaders = CollectionOf(m_Mime ? m_Mime->BodyHeader() : std::string_view());
  *pVal = ComPtr<IHeaderCollection>(m_BodyHeaders).detach();
  return S_OK;
}

HRESULT CMail::get_Attachments(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  ParseBody();
  // The flag is handed to the attachments on every call, so a change of the option also reaches
  // objects made earlier.
  const VARIANT_BOOL flag = AsBool(m_RemoveDoubleDot);
  for (const ComPtr<IAttachment>& attachment : m_Attachments) attachment->put_RemoveDoubleDot(flag);
  return ObjectArrayOut(m_Attachments, pVal);
}

// Unlike the address lists this one is built anew on each call. A host can add to or remove from
// it without changing m_Attachments, but the attachment objects in it are shared.
HRESULT CMail::get_AttachmentList(IAttachmentCollection** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  ParseBody();
  ComPtr<IAttachmentCollection> list;
  if (SUCCEEDED(qp::frame::CreateCompanion(CLSID_AttachmentCollection, IID_IAttachmentCollection,
                                           list.put())) &&
      list) {
    for (const ComPtr<IAttachment>& attachment : m_Attachments) list->Add(attachment.get());
  }
  *pVal = list.detach();
  return S_OK;
}
