// A chosen body's bytes to UTF-8 text, on demand: transfer decoding as an
// attachment does it, then the part's charset.
#pragma once

#include <string>
#include <string_view>

#include "message/mime_tree.h"

namespace qp::message {

struct TextOptions {
  bool removeDoubleDot = false;
  bool detectHtmlCharset = false;  // a meta tag's charset replaces the part's
};

// codePage is the one for a part without a charset (or with us-ascii).
std::string DecodeBodyText(std::string_view message, const MimePart& part, unsigned codePage,
                           const TextOptions& options);

}  // namespace qp::message
