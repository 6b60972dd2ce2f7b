// GUIDs: random (version 4) generation and the braced text form.
#include <sys/random.h>

#include <cerrno>

#include "platform/com/oleauto.h"

namespace {

// Two braces, four dashes and 32 digits make 38, so a buffer for the text needs 39 characters with
// the terminator.
constexpr int kGuidChars = 38;  // "{8-4-4-4-12}" without the terminator

// Positions of the 32 hex digits in the braced text, most significant first.
constexpr int kDigitPos[32] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 15, 16, 17, 18,
                               20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};

// Returns -1 for a non-digit, so ParseBraced can reject a bad pair with a sign test.
int HexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The GUID's 16 bytes in text order (Data1..Data3 as big-endian numbers).
void ToTextOrder(const GUID& g, uint8_t out[16]) {
  // Shifting by 24, 16, 8 and 0 works on the value, so the result does not depend on the host's
  // byte order.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(g.Data1 >> (24 - 8 * i));
  out[4] = static_cast<uint8_t>(g.Data2 >> 8);
  out[5] = static_cast<uint8_t>(g.Data2);
  out[6] = static_cast<uint8_t>(g.Data3 >> 8);
  out[7] = static_cast<uint8_t>(g.Data3);
  for (int i = 0; i < 8; ++i) out[8 + i] = g.Data4[i];
}

bool ParseBraced(LPCOLESTR text, GUID* g) {
  // Looking for an early terminator first keeps the fixed-position tests below, text[38] included,
  // from reading past the end of a short string.
  for (int i = 0; i < kGuidChars; ++i)
    if (text[i] == 0) return false;
  if (text[kGuidChars] != 0 || text[0] != u'{' || text[37] != u'}') return false;
  if (text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-') return false;
  uint8_t b[16];
  for (int i = 0; i < 16; ++i) {
    int hi = HexValue(text[kDigitPos[2 * i]]);
    int lo = HexValue(text[kDigitPos[2 * i + 1]]);
    if (hi < 0 || lo < 0) return false;
    // The digits 'A' and '3' give 10 << 4 | 3 = 0xA3.
    b[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  // b[0] is widened first because a promoted int shifted by 24 could reach the sign bit. *g is
  // written only after all 32 digits passed.
  g->Data1 = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  g->Data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
  g->Data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
  for (int i = 0; i < 8; ++i) g->Data4[i] = b[8 + i];
  return true;
}

// Null or empty text names the null GUID, as on Windows.
HRESULT FromString(LPCOLESTR text, GUID* out, HRESULT bad) {
  if (!out) return E_INVALIDARG;
  *out = GUID_NULL;
  if (!text || !*text) return S_OK;
  GUID g;
  // On malformed text *out keeps the null GUID, and bad lets each caller report its own code.
  if (!ParseBraced(text, &g)) return bad;
  *out = g;
  return S_OK;
}

}  // namespace

extern "C" {

COMRT_API HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  uint8_t bytes[sizeof(GUID)];
  size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop resumes
  // at the first unfilled byte.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    got += static_cast<size_t>(n);
  }
  std::memcpy(guid, bytes, sizeof bytes);
  // Both masks work on field values: Data3 0xABCD becomes 0x4BCD, and Data4[0] 0xFF becomes 0xBF.
  guid->Data3 = static_cast<uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);   // version 4
  guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return S_OK;
}

COMRT_API int StringFromGUID2(REFGUID guid, LPOLESTR out, int cch) {
  if (!out || cch < kGuidChars + 1) return 0;
  static constexpr char kHex[] = "0123456789ABCDEF";
  uint8_t b[16];
  ToTextOrder(guid, b);
  out[0] = u'{';
  out[9] = out[14] = out[19] = out[24] = u'-';
  out[37] = u'}';
  out[38] = 0;
  // Byte 4 goes to positions 10 and 11, just past the dash at 9.
  for (int i = 0; i < 16; ++i) {
    out[kDigitPos[2 * i]] = static_cast<OLECHAR>(kHex[b[i] >> 4]);
    out[kDigitPos[2 * i + 1]] = static_cast<OLECHAR>(kHex[b[i] & 0xF]);
  }
  return kGuidChars + 1;
}

COMRT_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  return FromString(text, clsid, CO_E_CLASSSTRING);
}

COMRT_API HRESULT IIDFromString(LPCOLESTR text, IID* iid) { return FromString(text, iid, E_INVALIDARG); }
}
