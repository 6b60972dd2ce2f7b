// HTML to RTF that encapsulates it: a \fromhtml1 document whose tags sit in
// \*\htmltagN destinations and whose text runs are RTF text, so a reader
// can show the RTF and get the HTML back. The output is 7-bit text.
#pragma once

#include <string>
#include <string_view>

namespace qp::outlook {

// The whole document for a UTF-8 HTML text. The white space between tokens
// is kept as text, so "<b>Hello</b> World" keeps its blank; an unterminated
// tag or comment ends the document.
std::string HtmlToEncapsulatedRtf(std::string_view html);

// One tag or comment in its destination, followed by a line-break group.
std::string EncapsulateHtmlTag(std::string_view tag);

// One text run: braces and backslashes escaped, a few references as RTF
// words, everything outside printable ASCII as \u words.
std::string EscapeRtfText(std::string_view text);

// A meta tag that declares a charset declares UTF-8 instead.
std::string EnsureUtf8MetaCharset(std::string_view tag);

}  // namespace qp::outlook
