// How the mail client hands a message it received to a Mail of this module
// without a copy: the Mail takes over the block as its loaded bytes. Only
// the module's own Mail class answers to this interface, so a Mail from
// another server is loaded through Load with a byte array as before; a host
// never sees it.
#pragma once

#include "platform/com/unknown.h"

namespace qp::message {

QP_DEFINE_IID(IID_IMailBlockLoad, 0x3D8E51C7, 0x92A4, 0x4B06, 0xA1, 0x5F, 0x7C, 0x20, 0xE9, 0x44, 0x8B, 0x16);

struct IMailBlockLoad : IUnknown {
  // What Load of an array of these count bytes does. bytes come from
  // std::malloc with room for count + 1, a zero at bytes[count]; the Mail
  // owns them from the call on, whatever it returns.
  virtual HRESULT STDMETHODCALLTYPE LoadBlock(BYTE* bytes, DWORD count) = 0;
};

}  // namespace qp::message
