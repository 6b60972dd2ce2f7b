// Filling the component's own header items and addresses straight from the
// message's bytes, without the trip through BSTRs that their properties
// take. The fill interfaces are reached by QueryInterface on objects that
// activation made: an object of another class registered in their place
// does not answer them and is filled through its properties, as before.
#pragma once

#include <string_view>

#include "QuillpostObj.h"
#include "platform/com/unknown.h"

QP_DEFINE_IID(IID_IHeaderItemFill, 0xB9E44447, 0xF821, 0x4A69, 0xBD, 0x18, 0xE9, 0xEC, 0x2B, 0x57, 0x84, 0xE8);
QP_DEFINE_IID(IID_IMailAddressFill, 0x5B4703F9, 0x9767, 0x496C, 0xA4, 0x9E, 0xD5, 0x2B, 0xC8, 0x46, 0x7F, 0x68);

// Key and value are bytes in codePage (0: the thread's ANSI code page), each
// read up to its first zero: what put_HeaderKey and put_HeaderValue keep
// when given the BSTRs of those bytes.
struct IHeaderItemFill : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE FillFromPage(std::string_view key, std::string_view value, UINT codePage) = 0;
};

// Name and address are UTF-8, each read up to its first zero: what put_Name
// and put_Address keep when given the BSTRs of that text.
struct IMailAddressFill : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE FillFromUtf8(std::string_view name, std::string_view address) = 0;
};

namespace qp::message {

// The item's key and value from bytes in codePage.
void FillHeaderItem(IHeaderItem* item, std::string_view key, std::string_view value, UINT codePage);
// The address's name and address from UTF-8.
void FillMailAddress(IMailAddress* address, std::string_view name, std::string_view text);

}  // namespace qp::message
