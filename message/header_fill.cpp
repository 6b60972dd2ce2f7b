/*
 * Puts text into header items and addresses by the quickest way the object offers. Each function
 * first asks for the fill interface and hands over the bytes directly; if the object does not
 * answer, it converts them to BSTRs and sets the properties one by one.
 */
#include "message/header_fill.h"

#include "base/string_convert.h"
#include "frame/com_ptr.h"

namespace qp::message {

namespace {

// Empty when the interface is not supported. The object is called without a test, so it must not
// be null.
template <class Fill>
qp::frame::ComPtr<Fill> FillOf(IUnknown* object, REFIID iid) {
  qp::frame::ComPtr<Fill> fill;
  if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(fill.put())))) return {};
  return fill;
}

// The property road, for objects of other classes.
template <class Object, class Put>
void PutText(Object* object, Put put, std::string_view text, UINT codePage) {
  // The BSTR stays the caller's own across the property call and is freed after it.
  BSTR value = ViewToBstr(text, codePage);
  (object->*put)(value);
  SysFreeString(value);
}

}  // namespace

void FillHeaderItem(IHeaderItem* item, std::string_view key, std::string_view value, UINT codePage) {
  if (auto fill = FillOf<IHeaderItemFill>(item, IID_IHeaderItemFill)) {
    fill->FillFromPage(key, value, codePage);
    return;
  }
  PutText(item, &IHeaderItem::put_HeaderKey, key, codePage);
  PutText(item, &IHeaderItem::put_HeaderValue, value, codePage);
}

void FillMailAddress(IMailAddress* address, std::string_view name, std::string_view text) {
  if (auto fill = FillOf<IMailAddressFill>(address, IID_IMailAddressFill)) {
    fill->FillFromUtf8(name, text);
    return;
  }
  // 65001 is the code page number of UTF-8.
  PutText(address, &IMailAddress::put_Address, text, 65001);
  PutText(address, &IMailAddress::put_Name, name, 65001);
}

}  // namespace qp::message
