// Header blocks read in place: the message bytes are not copied or
// terminated, so every walk is bounded by the view (and, as on text, by its
// first zero byte). The walks follow base/header_fields exactly; that
// reader needs terminated text, this one works on views into a message.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace qp::message {

// One field of a block: name and value trimmed of blanks and line breaks;
// the value keeps the line breaks of its continuation lines.
struct HeaderFieldView {
  std::string_view name;
  std::string_view value;
};

// The header lines of text up to the blank line that ends them (through
// the LF of the last line); up to the first zero byte when there is none.
std::string_view HeaderBlockOf(std::string_view text);

// The fields in order, as a field-by-field walk sees them: it stops at a
// CR LF line or at a line that no colon follows.
std::vector<HeaderFieldView> ScanHeaderFields(std::string_view block);

// The first field called name (any case, the colon right behind the name);
// the walk stops at a line that starts with CR or LF. *end receives the
// offset just behind the field.
bool FindHeaderField(std::string_view block, std::string_view name, std::string_view& value,
                     size_t* end = nullptr);

// The last field called name among those that follow each other up to the
// first line that starts with CR or LF.
bool FindLastHeaderField(std::string_view block, std::string_view name, std::string_view& value);

}  // namespace qp::message
