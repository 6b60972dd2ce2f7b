// Single-byte pages: each page's 256-entry table is read once from its ICU
// converter, corrected to the Windows mapping, and then only read, so these
// pages need no per-thread converter.
#include <unicode/ucnv.h>

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/sys/codepage_codecs.h"

namespace qp::sys::detail {
namespace {

constexpr char16_t kHole = 0xFFFD;

struct SingleByteTable {
  std::array<char16_t, 256> decode{};
  std::unordered_map<char16_t, unsigned char> encode;
};

// The byte ICU gives for one unit; -1 when it has none.
int IcuByteFor(UConverter* cnv, char16_t unit) {
  ucnv_reset(cnv);
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  char out[4];
  int n = ucnv_fromUChars(cnv, out, sizeof out, &unit, 1, &err);
  return U_SUCCESS(err) && n == 1 ? static_cast<unsigned char>(out[0]) : -1;
}

// The unit ICU gives for one byte; kHole when it has none.
char16_t IcuUnitFor(UConverter* cnv, unsigned char byte) {
  ucnv_reset(cnv);
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  char16_t out[4];
  char in = static_cast<char>(byte);
  int n = ucnv_toUChars(cnv, out, 4, &in, 1, &err);
  return U_SUCCESS(err) && n == 1 ? out[0] : kHole;
}

std::unique_ptr<SingleByteTable> BuildTable(const CodePageEntry& page) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(page.icuName, &err);
  if (U_FAILURE(err)) return nullptr;
  auto table = std::make_unique<SingleByteTable>();
  for (int b = 0; b < 256; ++b) table->decode[b] = IcuUnitFor(cnv, static_cast<unsigned char>(b));
  if (page.ibmControls) {
    for (unsigned char b : {0x1A, 0x1C, 0x7F}) table->decode[b] = b;
  }
  for (const BytePatch& p : page.patches) table->decode[p.byte] = p.unit;
  if (page.c1Holes) {
    for (int b = 0x80; b <= 0x9F; ++b) {
      if (table->decode[b] == kHole) table->decode[b] = static_cast<char16_t>(b);
    }
  }
  for (int b = 0; b < 256; ++b) {
    char16_t u = table->decode[b];
    if (u == kHole) continue;
    auto [it, fresh] = table->encode.emplace(u, static_cast<unsigned char>(b));
    // Several bytes for one character: the one ICU writes wins.
    if (!fresh && IcuByteFor(cnv, u) == b) it->second = static_cast<unsigned char>(b);
  }
  ucnv_close(cnv);
  return table;
}

const SingleByteTable* TableFor(const CodePageEntry& page) {
  static std::mutex lock;
  static std::unordered_map<const CodePageEntry*, std::unique_ptr<SingleByteTable>> tables;
  std::lock_guard<std::mutex> guard(lock);
  auto it = tables.find(&page);
  if (it == tables.end()) it = tables.emplace(&page, BuildTable(page)).first;
  return it->second.get();
}

}  // namespace

bool DecodeSingleByte(const CodePageEntry& page, std::string_view in, std::u16string* out) {
  const SingleByteTable* table = TableFor(page);
  if (!table) return false;
  out->clear();
  out->reserve(in.size());
  for (char c : in) out->push_back(table->decode[static_cast<unsigned char>(c)]);
  return true;
}

bool EncodeSingleByte(const CodePageEntry& page, std::u16string_view in, DefaultChar* def,
                      std::string* out) {
  const SingleByteTable* table = TableFor(page);
  if (!table) return false;
  out->clear();
  out->reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t u = in[i];
    auto it = table->encode.find(u);
    if (it != table->encode.end()) {
      out->push_back(static_cast<char>(it->second));
      continue;
    }
    // A surrogate pair is one character and gets one default character.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      ++i;
    }
    out->push_back(def->byte);
    def->used = true;
  }
  return true;
}

}  // namespace qp::sys::detail
