// The decoded body of a MIME part, by its Content-Transfer-Encoding.
#pragma once

#include <memory>

#include "platform/com/types.h"

namespace qp::message {

struct FreeBytes {
  void operator()(BYTE* p) const;
};
using OwnedBytes = std::unique_ptr<BYTE, FreeBytes>;

// The body behind the part's blank line, decoded. False when the part has
// no bytes or no blank line; then bytes stays null and count 0.
bool DecodePartContent(const char* part, DWORD length, bool removeDoubleDot, OwnedBytes& bytes,
                       DWORD& count);

}  // namespace qp::message
