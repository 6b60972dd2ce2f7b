// ASCII lower-casing for the content-type and report rules.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace qp::message {

inline std::string AsciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace qp::message
