// The three conversion engines behind MultiByteToWideChar and
// WideCharToMultiByte. Each converts a whole input; the callers apply the
// Windows buffer and error rules.
#pragma once

#include <string>
#include <string_view>

#include "platform/sys/codepage_table.h"

namespace qp::sys::detail {

// The character written for what a page cannot represent.
struct DefaultChar {
  char byte = '?';
  bool used = false;
};

// UTF-8: one U+FFFD per maximal ill-formed subsequence. The encoder is
// platform/core/utf8.h.
std::u16string DecodeUtf8(std::string_view in);

// False when the page's converter cannot be had.
bool DecodeSingleByte(const CodePageEntry& page, std::string_view in, std::u16string* out);
bool EncodeSingleByte(const CodePageEntry& page, std::u16string_view in, DefaultChar* def,
                      std::string* out);
bool DecodeIcu(const CodePageEntry& page, std::string_view in, std::u16string* out);
bool EncodeIcu(const CodePageEntry& page, std::u16string_view in, DefaultChar* def,
               std::string* out);

}  // namespace qp::sys::detail
