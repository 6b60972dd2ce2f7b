// Base64DecodeSpan reads exactly its length, no terminator needed: on every
// prefix of a few texts, cut out of a longer buffer, it gives what the
// terminated text gives, and what the reference decoder gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/base64.h"
#include "tests/base/base64_reference.h"
#include "tests/base/base64_results.h"

namespace {

using qp::test::TakeDecoded;

std::string Span(const char* text, size_t n) {
  BYTE* bytes = nullptr;
  DWORD count = 0;
  const bool ok = Base64DecodeSpan(text, n, &bytes, &count);
  return TakeDecoded(ok, bytes, count);
}

std::string Terminated(const std::string& text) {
  BYTE* bytes = nullptr;
  DWORD count = 0;
  const bool ok = Base64Decode(text.c_str(), &bytes, &count);
  return TakeDecoded(ok, bytes, count);
}

TEST(Base64DecodeSpan, EveryPrefixDecodesAsTheTerminatedText) {
  for (const std::string text : {"SGVsbG8sIHdvcmxkIQ==", "QU\r\nJD\r\nRA=", "=Q=U=J=D", "  \t\r\n", "QUJDRA==QUI="}) {
    const std::string longer = text + "QUJD";  // what follows a span is not read
    for (size_t n = 0; n <= text.size(); ++n) {
      const std::string prefix = text.substr(0, n);
      const std::string span = Span(longer.data(), n);
      EXPECT_EQ(span, Terminated(prefix)) << prefix;
      const qp::test::ReferenceBase64 reference = qp::test::ReferenceBase64Decode(prefix);
      EXPECT_EQ(span, reference.ok ? reference.bytes : "<false>") << prefix;
    }
  }
}

}  // namespace
