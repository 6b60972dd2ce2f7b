// A chosen body's bytes to UTF-8 text, on demand: transfer decoding as an
// attachment does it, then the part's charset; and that text as HTML.
#pragma once

#include <string>
#include <string_view>

#include "message/attachment_content.h"
#include "message/mime_tree.h"

namespace qp::message {

struct TextOptions {
  bool removeDoubleDot = false;
  bool detectHtmlCharset = false;  // a meta tag's charset replaces the part's
};

// A body's text in UTF-8: the decoded bytes themselves (a view into the
// message, or into owned) when they need no change, else the text made.
struct BodyText {
  OwnedBytes owned;
  std::string_view kept;
  bool isKept = false;
  std::string made;

  std::string_view Text() const { return isKept ? kept : std::string_view(made); }
};

// codePage is the one for a part without a charset (or with us-ascii).
BodyText DecodeBodyTextKept(std::string_view message, const MimePart& part, unsigned codePage,
                            const TextOptions& options);
// The same text as a string of its own.
std::string DecodeBodyText(std::string_view message, const MimePart& part, unsigned codePage,
                           const TextOptions& options);

// Text that is already well-formed UTF-8 is kept as it is: the conversions
// through UTF-16 give back the same bytes for it, at three times the memory.
// Well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
bool IsWellFormedUtf8(std::string_view text);

// The text as HTML ("<" and ">" as entities, "<br>" behind every line
// feed), up to its first zero, as TextToHtml makes it.
std::string TextAsHtml(const std::string& text);

}  // namespace qp::message
