// Multi-byte and stateful pages through ICU. ICU converters keep state and
// are not thread-safe, so each thread opens its own and keeps it until the
// thread ends.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unorm2.h>

#include <unordered_map>

#include "platform/sys/codepage_codecs.h"

namespace qp::sys::detail {
namespace {

constexpr UINT kHz = 52936;
constexpr UINT kJis = 50220;
constexpr UINT kJisAllowingKana = 50221;

class ThreadConverters {
 public:
  ThreadConverters() = default;
  ThreadConverters(const ThreadConverters&) = delete;
  ThreadConverters& operator=(const ThreadConverters&) = delete;
  ~ThreadConverters() {
    for (auto& [page, cnv] : open_) ucnv_close(cnv);
  }

  // Reset to its initial state; null when ICU cannot open it.
  UConverter* Get(const CodePageEntry& page) {
    auto it = open_.find(&page);
    if (it == open_.end()) {
      UErrorCode err = U_ZERO_ERROR;
      UConverter* cnv = ucnv_open(page.icuName, &err);
      if (U_FAILURE(err)) return nullptr;
      it = open_.emplace(&page, cnv).first;
    }
    ucnv_reset(it->second);
    return it->second;
  }

 private:
  std::unordered_map<const CodePageEntry*, UConverter*> open_;
};

UConverter* ConverterFor(const CodePageEntry& page) {
  thread_local ThreadConverters converters;
  return converters.Get(page);
}

// ICU's IBM PC tables move three controls; Windows keeps them in place.
char16_t FromIbmControls(char16_t u) {
  switch (u) {
    case 0x001C: return 0x001A;
    case 0x007F: return 0x001C;
    case 0x001A: return 0x007F;
    default: return u;
  }
}

char16_t ToIbmControls(char16_t u) {
  switch (u) {
    case 0x001A: return 0x001C;
    case 0x001C: return 0x007F;
    case 0x007F: return 0x001A;
    default: return u;
  }
}

bool IsError(UConverterCallbackReason reason) {
  return reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR;
}

// Undecodable input: the page's own meaning for a lone byte ICU lacks, else
// U+FFFD for the whole ill-formed sequence ICU reports.
void OnUndecodable(const void* context, UConverterToUnicodeArgs* args, const char* units,
                   int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
  if (!IsError(reason)) return;
  const auto* page = static_cast<const CodePageEntry*>(context);
  char16_t unit = 0xFFFD;
  if (length == 1) {
    for (const BytePatch& p : page->patches) {
      if (p.byte == static_cast<unsigned char>(units[0])) unit = p.unit;
    }
  }
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &unit, 1, 0, err);
}

struct EncodeContext {
  const CodePageEntry* page;
  DefaultChar* def;
};

void OnUnencodable(const void* context, UConverterFromUnicodeArgs* args, const UChar* units,
                   int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                   UErrorCode* err) {
  if (!IsError(reason)) return;
  const auto* ctx = static_cast<const EncodeContext*>(context);
  for (const BytePatch& p : ctx->page->patches) {
    if (p.unit == codePoint) {
      *err = U_ZERO_ERROR;
      char byte = static_cast<char>(p.byte);
      ucnv_cbFromUWriteBytes(args, &byte, 1, 0, err);
      return;
    }
  }
  ctx->def->used = true;
  // The stock callback writes the substitution bytes set below and keeps
  // stateful encodings (ISO-2022) consistent.
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, codePoint, reason, err);
}

bool IsHalfwidthKana(char16_t u) { return u >= 0xFF61 && u <= 0xFF9F; }

// ISO-2022-JP without the JIS X 0201 katakana set: Windows writes half-width
// katakana as their full-width forms, a following sound mark joined to its
// letter. That is the compatibility composition of each run of them; a sound
// mark left alone becomes the spacing mark JIS X 0208 has.
std::u16string WidenKana(std::u16string_view in) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&err);
  std::u16string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    if (!IsHalfwidthKana(in[i]) || U_FAILURE(err)) {
      out.push_back(in[i++]);
      continue;
    }
    size_t end = i;
    while (end < in.size() && IsHalfwidthKana(in[end])) ++end;
    std::u16string wide((end - i) * 2 + 4, u'\0');
    UErrorCode runErr = U_ZERO_ERROR;
    int32_t n = unorm2_normalize(nfkc, in.data() + i, static_cast<int32_t>(end - i), wide.data(),
                                 static_cast<int32_t>(wide.size()), &runErr);
    if (U_FAILURE(runErr)) {
      out.append(in.substr(i, end - i));
    } else {
      for (char16_t u : std::u16string_view(wide.data(), static_cast<size_t>(n))) {
        out.push_back(u == 0x3099 ? 0x309B : u == 0x309A ? 0x309C : u);
      }
    }
    i = end;
  }
  return out;
}

}  // namespace

bool DecodeIcu(const CodePageEntry& page, std::string_view in, std::u16string* out) {
  UConverter* cnv = ConverterFor(page);
  if (!cnv) return false;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, OnUndecodable, &page, nullptr, nullptr, &err);
  out->assign(in.size() + 16, u'\0');
  const char* src = in.data();
  const char* srcEnd = src + in.size();
  size_t written = 0;
  for (;;) {
    UChar* dst = out->data() + written;
    UChar* dstStart = dst;
    err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv, &dst, out->data() + out->size(), &src, srcEnd, nullptr, true, &err);
    written += static_cast<size_t>(dst - dstStart);
    if (err != U_BUFFER_OVERFLOW_ERROR) break;
    out->resize(out->size() * 2);
  }
  out->resize(written);
  if (U_FAILURE(err)) return false;
  if (page.ibmControls) {
    for (char16_t& u : *out) u = FromIbmControls(u);
  }
  return true;
}

bool EncodeIcu(const CodePageEntry& page, std::u16string_view in, DefaultChar* def,
               std::string* out) {
  UConverter* cnv = ConverterFor(page);
  if (!cnv) return false;
  std::u16string moved;
  if (page.codePage == kJis || page.codePage == kJisAllowingKana) {
    moved = WidenKana(in);
    in = moved;
  } else if (page.ibmControls) {
    moved.assign(in);
    for (char16_t& u : moved) u = ToIbmControls(u);
    in = moved;
  }
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setSubstChars(cnv, &def->byte, 1, &err);
  if (U_FAILURE(err)) return false;
  EncodeContext ctx{&page, def};
  ucnv_setFromUCallBack(cnv, OnUnencodable, &ctx, nullptr, nullptr, &err);
  out->assign(in.size() * 2 + 16, '\0');
  const UChar* src = in.data();
  const UChar* srcEnd = src + in.size();
  size_t written = 0;
  for (;;) {
    char* dst = out->data() + written;
    char* dstStart = dst;
    err = U_ZERO_ERROR;
    ucnv_fromUnicode(cnv, &dst, out->data() + out->size(), &src, srcEnd, nullptr, true, &err);
    written += static_cast<size_t>(dst - dstStart);
    if (err != U_BUFFER_OVERFLOW_ERROR) break;
    out->resize(out->size() * 2);
  }
  out->resize(written);
  // ICU's HZ encoder opens with a needless switch to ASCII ("~}"), which
  // other HZ encoders do not write.
  if (page.codePage == kHz && out->compare(0, 2, "~}") == 0) out->erase(0, 2);
  return U_SUCCESS(err);
}

}  // namespace qp::sys::detail
