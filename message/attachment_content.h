// The decoded body of a MIME part, by its Content-Transfer-Encoding.
#pragma once

#include <memory>
#include <string_view>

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

// Whether the header block of part ends with a blank line wholly within it,
// before any zero byte: then every walk of a terminated copy of part and of
// part in place stops at the same byte.
bool HeaderEndsWithin(std::string_view part);

// A decoded body: owned bytes, or a view into the part when it has no
// transfer encoding to undo.
struct DecodedBody {
  OwnedBytes owned;
  std::string_view bytes;
};

// What DecodePartContent gives for a terminated copy of part followed by
// tail (a line end or nothing), without making that copy where the part's
// blank line lies within it and the body is plain or base64. False also
// when that gives no bytes.
bool DecodePartRange(std::string_view part, std::string_view tail, bool removeDoubleDot, DecodedBody& body);

}  // namespace qp::message
