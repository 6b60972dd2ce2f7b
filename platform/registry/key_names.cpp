/*
 * Folds and compares names by ICU's default case folding and cuts subkey paths into parts.
 * FoldName gives a string to store and sort by, while NamesEqual compares two names directly
 * without building folded copies.
 */
#include "platform/registry/key_names.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace qp::registry {
namespace {

const UChar* AsUChar(std::u16string_view text) {
  return reinterpret_cast<const UChar*>(text.data());
}

}  // namespace

std::u16string FoldName(std::u16string_view name) {
  std::u16string folded(name.size() + 8, u'\0');
  // Folding can lengthen a name: nine sharp s letters need 18 units but get 17, so the first pass
  // overflows and reports the length, and the second pass fits.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()),
                                   static_cast<int32_t>(folded.size()), AsUChar(name),
                                   static_cast<int32_t>(name.size()), U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      folded.assign(static_cast<size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::u16string(name);
    folded.resize(static_cast<size_t>(length));
    return folded;
  }
  return std::u16string(name);
}

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t order = u_strCaseCompare(AsUChar(a), static_cast<int32_t>(a.size()), AsUChar(b),
                                   static_cast<int32_t>(b.size()), U_FOLD_CASE_DEFAULT, &status);
  return U_SUCCESS(status) && order == 0;
}

bool SplitSubkey(const char16_t* subkey, std::vector<std::u16string>* parts) {
  parts->clear();
  if (!subkey || !*subkey) return true;
  std::u16string_view rest(subkey);
  if (rest.back() == u'\\') rest.remove_suffix(1);
  while (true) {
    size_t cut = rest.find(u'\\');
    std::u16string_view part = rest.substr(0, cut);
    if (part.empty()) return false;
    parts->emplace_back(part);
    if (cut == std::u16string_view::npos) return true;
    rest.remove_prefix(cut + 1);
  }
}

}  // namespace qp::registry
