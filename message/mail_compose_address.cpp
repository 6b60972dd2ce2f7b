// Address lines of the composed message. Names and addresses a host set
// may hold line breaks or other controls; they are dropped here, so no
// address can end its field or start another.
#include <strings.h>

#include "base/format_string.h"
#include "base/header_words.h"
#include "base/string_helpers.h"
#include "frame/com_ptr.h"
#include "message/address_format.h"
#include "message/mail_compose.h"
#include "message/utf8_bstr.h"

using qp::frame::ComPtr;

namespace qp::message {

namespace {

std::string CleanText(BSTR text) {
  std::string out = BstrToUtf8(WithoutControlChars(text).c_str());
  SysFreeString(text);
  return out;
}

}  // namespace

std::string FormatAddress(IMailAddress* address) {
  if (!address) return "<>";
  BSTR name = nullptr;
  BSTR addr = nullptr;
  address->get_Name(&name);
  address->get_Address(&addr);
  const std::string display = CleanText(name);
  const std::string mailbox = CleanText(addr);
  if (display.empty() || strcasecmp(display.c_str(), mailbox.c_str()) == 0) {
    return FormatString("<%s>", mailbox.c_str());
  }
  const std::string word = EncodeHeaderWord(display.c_str(), "utf-8");
  return FormatString("\"%s\" <%s>", word.c_str(), mailbox.c_str());
}

std::string FormatAddressHeader(IAddressCollection* list) {
  if (!list) return {};
  LONG count = 0;
  list->get_Count(&count);
  std::string out;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMailAddress> address;
    if (FAILED(list->get_Item(i, address.put())) || !address) continue;
    out += FormatAddress(address.get());
    out += ",\r\n\t";
  }
  TrimChars(out, "\r\n\t ,");
  return out;
}

}  // namespace qp::message
