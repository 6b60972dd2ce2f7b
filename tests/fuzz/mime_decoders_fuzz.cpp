// libFuzzer target: every MIME decoder on arbitrary bytes. The decoders must
// never read past their input and never write past what they allocate.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/base64.h"
#include "base/codecs.h"
#include "base/header_words.h"
#include "base/quoted_printable.h"
#include "base/uuencode.h"

namespace {

template <typename Decoder>
void RunRawDecoder(Decoder decode, const std::string& text) {
  BYTE* bytes = nullptr;
  DWORD count = 0;
  if (decode(text.c_str(), &bytes, &count) && bytes) {
    // The buffer is zero-terminated right after its count.
    if (bytes[count] != 0) std::abort();
    if (count > text.size() + 3) std::abort();
    std::free(bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the code page of 8-bit text; the rest is the input,
  // up to its first NUL as the C-string interfaces read it.
  static const UINT kCodePages[] = {65001, 1252, 28591, 932, 936, 50220, 20866, 0};
  const UINT codePage = size ? kCodePages[data[0] % 8] : 65001;
  const std::string text(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);

  RunRawDecoder(Base64Decode, text);
  RunRawDecoder(UuDecode, text);
  RunRawDecoder(
      [](const char* t, BYTE** b, DWORD* c) { return QuotedPrintableDecode(t, b, c, true); }, text);
  RunRawDecoder(
      [](const char* t, BYTE** b, DWORD* c) { return QuotedPrintableDecode(t, b, c, false); },
      text);
  Base64UrlDecode(text.c_str());
  PercentDecode(text.c_str());

  std::string decoded;
  UINT last = 0;
  DecodeHeaderWords(text.c_str(), decoded, codePage, &last);
  DecodeRfc2231Value(text.c_str(), decoded, codePage);
  EncodeHeaderWord(text.c_str(), size && data[0] & 1 ? "shift_jis" : "utf-8");
  return 0;
}
