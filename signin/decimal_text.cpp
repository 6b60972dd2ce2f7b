/*
 * Reads a text's leading decimal number into a 64-bit integer and clamps it once, at the end.
 */
#include "signin/decimal_text.h"

namespace qp::signin {

LONG LeadingNumber(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long magnitude = 0;
  // Stopping above 0x80000000 keeps a long digit run from overflowing: 99999999999 stops at
  // 9999999999 and clamps to 2147483647.
  for (; *p >= '0' && *p <= '9' && magnitude <= 0x80000000LL; ++p) magnitude = magnitude * 10 + (*p - '0');
  const long long value = negative ? -magnitude : magnitude;
  return static_cast<LONG>(value > 0x7FFFFFFFLL ? 0x7FFFFFFFLL : value < -0x80000000LL ? -0x80000000LL : value);
}

}  // namespace qp::signin
