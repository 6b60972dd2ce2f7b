// libFuzzer target: the fast base64 decoder against the plain reference
// decoder on arbitrary text; any difference in result, bytes or the zero
// after them aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "tests/base/base64_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const qp::test::ReferenceBase64 expected = qp::test::ReferenceBase64Decode(text);
  BYTE* bytes = nullptr;
  DWORD count = 0;
  const bool ok = Base64Decode(text.c_str(), &bytes, &count);
  if (ok != expected.ok) std::abort();
  if (!ok) return 0;
  if (count != expected.bytes.size() || std::memcmp(bytes, expected.bytes.data(), count) != 0) std::abort();
  if (bytes[count] != 0) std::abort();
  std::free(bytes);
  return 0;
}
