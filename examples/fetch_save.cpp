/*
 * Turns protocol, server and UID into a file stem, then saves the message under the first unused
 * name built on it.
 */
#include "examples/fetch_save.h"

#include <filesystem>
#include <system_error>

namespace fetch {
namespace {

constexpr int kMostCopies = 999;

std::string Safe(const std::string& text, bool dots) {
  std::string safe;
  for (char c : text.substr(0, 96)) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || (dots && c == '.');
    safe += plain ? c : '_';
  }
  return safe;
}

bool Taken(const std::string& path) {
  // A dangling link, or a path whose status cannot be read, counts as taken.
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::string FileStem(const std::string& protocol, const std::string& server, const std::string& uid, LONG index) {
  // Dots in the UID are replaced, so "7.2" gives "7_2" and cannot pass for the second copy of "7".
  std::string id = Safe(uid, false);
  if (id.empty()) id = "n" + std::to_string(index);
  return protocol + "-" + Safe(server, true) + "-" + id;
}

HRESULT SaveNew(IMail* mail, const std::string& dir, const std::string& stem, std::string* file) {
  HRESULT hr = E_FAIL;
  for (int copy = 1; copy <= kMostCopies; ++copy) {
    *file = dir + "/" + stem + (copy == 1 ? "" : "." + std::to_string(copy)) + ".eml";
    if (Taken(*file)) continue;
    quillpost::Bstr name(*file);
    // Without overwrite: a file that appeared meanwhile stays as it is.
    hr = mail->SaveAs(name.get(), VARIANT_FALSE);
    // Only a name that has meanwhile come into use leads on to the next one; other failures end
    // the search.
    if (SUCCEEDED(hr) || !Taken(*file)) return hr;
  }
  return hr;
}

}  // namespace fetch
