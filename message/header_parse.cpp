// The header level of a Mail: header block, code page, the field walk into
// Headers, addresses and subject.
#include "message/header_parse.h"

#include <strings.h>

#include <cstring>

#include "base/charsets.h"
#include "base/header_addresses.h"
#include "base/header_fields.h"
#include "base/header_words.h"
#include "base/string_convert.h"
#include "base/string_helpers.h"
#include "frame/companion.h"
#include "message/mail.h"
#include "platform/sys/codepage.h"

using qp::frame::ComPtr;

namespace {

// Both texts are taken as UTF-8 (65001), so they must be decoded before they come here. The result
// is empty when the object cannot be created, and callers have to expect that.
ComPtr<IMailAddress> NewAddress(const std::string& name, const std::string& address) {
  ComPtr<IMailAddress> object;
  if (FAILED(qp::frame::CreateCompanion(CLSID_MailAddress, IID_IMailAddress, object.put())) || !object) {
    return {};
  }
  BSTR a = StringToBstr(address.c_str(), 65001);
  BSTR n = StringToBstr(name.c_str(), 65001);
  object->put_Address(a);
  object->put_Name(n);
  SysFreeString(a);
  SysFreeString(n);
  return object;
}

ComPtr<IMailAddress> AddressFrom(const char* value, UINT codePage) {
  std::string name;
  std::string address;
  qp::message::SplitNameAndAddress(value, name, address, codePage);
  return NewAddress(name, address);
}

}  // namespace

namespace qp::message {

// Each encoded word overwrites the charset of the one before: "=?iso-8859-1?Q?a?= =?utf-8?Q?b?="
// yields the page of utf-8. A word with an empty or unended charset stops the walk but keeps what
// was found earlier. 0 means that no charset was found or the table does not know it.
UINT LastEncodedWordCodePage(const char* value) {
  std::string charset;
  for (const char* p = value ? std::strstr(value, "=?") : nullptr; p; p = std::strstr(p + 2, "=?")) {
    const char* end = std::strchr(p + 2, '?');
    if (!end || end == p + 2) break;
    charset.assign(p + 2, end);
  }
  if (charset.empty()) return 0;
  return CharsetToCodePage(charset.c_str());
}

}  // namespace qp::message

void CMail::ParseHeaders() {
  if (m_HeadersParsed) return;
  // Set before the work starts, so the header is parsed once and a call made during the parse
  // returns at once.
  m_HeadersParsed = true;
  ++m_HeaderRuns;
  m_To.clear();
  m_Cc.clear();
  m_Bcc.clear();
  m_HeaderBlock = qp::message::ExtractHeaderBlock(m_RawLength, RawText());
  std::string contentType;
  std::string charset;
  GetHeaderField(m_HeaderBlock.c_str(), "Content-Type", contentType);
  GetHeaderParameter(contentType.c_str(), "charset", charset);
  // The declared charset must be in place before the field walk, which decodes with it. An unknown
  // charset gives the ANSI code page; without any, m_CodePage stays as it was.
  if (!charset.empty()) {
    const UINT codePage = CharsetToCodePage(charset.c_str());
    m_CodePage = codePage ? codePage : qp::sys::GetACP();
  }
  ParseHeaderFields();
}

// Walks the header block once, feeding the address and subject members and the Headers collection
// together. Two code pages are in use: itemCodePage stays fixed for the raw items, while
// walkCodePage follows the encoded words. Repeated To, Cc or Bcc fields add to their lists, but a
// later From, Reply-To or Subject replaces the earlier one.
void CMail::ParseHeaderFields() {
  m_Headers.Reset();
  qp::frame::CreateCompanion(CLSID_HeaderCollection, IID_IHeaderCollection, m_Headers.put());
  const UINT itemCodePage = m_CodePage;
  UINT walkCodePage = m_CodePage;
  const char* position = m_HeaderBlock.c_str();
  std::string name;
  std::string value;
  DWORD next = 0;
  while (GetHeaderFieldAt(position, name, value, 0, &next)) {
    position += next;
    bool addressOrSubject = true;
    if (strcasecmp(name.c_str(), "from") == 0) {
      ParseFrom(value.c_str(), walkCodePage);
    } else if (strcasecmp(name.c_str(), "reply-to") == 0) {
      ParseReplyTo(value.c_str(), walkCodePage);
    } else if (strcasecmp(name.c_str(), "to") == 0) {
      BuildAddressArray(value.c_str(), walkCodePage, m_To);
    } else if (strcasecmp(name.c_str(), "cc") == 0) {
      BuildAddressArray(value.c_str(), walkCodePage, m_Cc);
    } else if (strcasecmp(name.c_str(), "bcc") == 0) {
      BuildAddressArray(value.c_str(), walkCodePage, m_Bcc);
    } else if (strcasecmp(name.c_str(), "subject") == 0) {
      DecodeSubject(value.c_str(), walkCodePage);
    } else {
      addressOrSubject = false;
    }
    if (addressOrSubject) {
      // Takes effect from the next field on, as this one is decoded already. After a From with a
      // windows-1251 word, a Subject in raw bytes is read in that page. A field without a known
      // charset leaves the page alone.
      if (const UINT codePage = qp::message::LastEncodedWordCodePage(value.c_str())) walkCodePage = codePage;
    }
    // If the collection could not be created, addresses and subject are still read and only the
    // items are left out.
    if (!name.empty() && m_Headers) {
      ComPtr<IHeaderItem> item;
      if (SUCCEEDED(qp::frame::CreateCompanion(CLSID_HeaderItem, IID_IHeaderItem, item.put())) && item) {
        BSTR key = StringToBstr(name.c_str(), itemCodePage);
        // The item gets the value as it stands in the header, encoded words included.
        BSTR text = StringToBstr(value.c_str(), itemCodePage);
        item->put_HeaderKey(key);
        item->put_HeaderValue(text);
        SysFreeString(key);
        SysFreeString(text);
        m_Headers->Add(item.get());
      }
    }
    // A step of 0 means position did not move; going on would read the same field again without
    // end.
    if (next == 0) break;
  }
  // The page reached by the walk replaces the one from Content-Type, so a further walk would start
  // from it.
  m_CodePage = walkCodePage;
}

void CMail::ParseFrom(const char* value, UINT codePage) { m_From = AddressFrom(value, codePage); }

void CMail::ParseReplyTo(const char* value, UINT codePage) { m_ReplyTo = AddressFrom(value, codePage); }

void CMail::BuildAddressArray(const char* value, UINT codePage, AddressArray& array) {
  std::string list = value ? value : "";
  TrimChars(list, ",");
  std::vector<std::string> pieces;
  SplitAddressList(list.c_str(), pieces);
  // Appends to the array, and a piece whose address object cannot be made is left out, so the
  // array can be shorter than the list.
  for (const std::string& piece : pieces) {
    if (ComPtr<IMailAddress> address = AddressFrom(piece.c_str(), codePage)) array.push_back(std::move(address));
  }
}

void CMail::DecodeSubject(const char* value, UINT codePage) {
  m_Subject.clear();
  DecodeHeaderWords(value, m_Subject, codePage);
}
