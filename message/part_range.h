// How a Mail gives an attachment of this module one of its parts without a
// copy: the attachment holds the Mail's block and reads the part's range of
// it. Only the module's own Attachment class answers to this interface, so
// a Mail whose attachments come from another server lends them the bytes
// through Init as before; a host never sees it.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/com/unknown.h"

namespace qp::message {

QP_DEFINE_IID(IID_IPartRange, 0x6F2C94A1, 0x3B7E, 0x4D5A, 0x9C, 0x41, 0x2E, 0x87, 0x1B, 0xD0, 0x5A, 0x33);

struct IPartRange : IUnknown {
  // What Init with an array of the length bytes at offset in block does;
  // block is never written and stays alive for as long as the attachment
  // reads it.
  virtual HRESULT STDMETHODCALLTYPE InitRange(const std::shared_ptr<const BYTE>& block, size_t offset,
                                              size_t length, LONG CodePage, LONG Start, LONG Index) = 0;
};

}  // namespace qp::message
