/*
 * Reads the content type, charset, content id and file name of an attachment from its part's
 * header text. ReadPartFields fetches whole fields and splits them into main value and parameters.
 * The name passes through three steps: FindName picks a source still encoded, DecodeName decodes
 * it in the chosen code page, and SafeAttachmentName makes a file name of it. The charset must be
 * known before the name is decoded, since it can change that code page.
 */
#include "message/attachment_headers.h"

#include <strings.h>

#include <cstring>

#include "base/charsets.h"
#include "base/header_fields.h"
#include "base/header_words.h"
#include "base/string_helpers.h"
#include "message/attachment_name.h"

namespace qp::message {

namespace {

std::string Field(const std::string& header, const char* name) {
  std::string value;
  GetHeaderField(header.c_str(), name, value);
  return value;
}

std::string MainValue(const std::string& value) {
  std::string main;
  GetHeaderMainValue(value.c_str(), main);
  return main;
}

std::string Parameter(const std::string& value, const char* name) {
  std::string found;
  GetHeaderParameter(value.c_str(), name, found);
  return found;
}

// The first test takes the whole name, the second only a prefix: "UTF-16" and "unicode-1-1" become
// "utf-8", while "utf-16le" stays as it is.
std::string NormalCharset(std::string charset) {
  if (strcasecmp(charset.c_str(), "utf-16") == 0 || strncasecmp(charset.c_str(), "unicode", 7) == 0) {
    return "utf-8";
  }
  return charset;
}

// The first source that names the part, still encoded.
struct FoundName {
  std::string text;
  bool extended = false;  // RFC 2231 form
};

// The plain parameters of both fields come before the extended ones, so a part with both
// name="a.txt" and filename*=... is called a.txt. Content-Location is the last resort, and the
// text is empty when that is missing too.
FoundName FindName(const std::string& disposition, const std::string& contentType,
                   const std::string& location) {
  if (std::string v = Parameter(disposition, "filename"); !v.empty()) return {v, false};
  if (std::string v = Parameter(contentType, "name"); !v.empty()) return {v, false};
  // The key is matched as a prefix, so this gathers filename*0* and filename*1* as well as
  // filename* itself.
  if (std::string v = CollectHeaderParam(disposition.c_str(), "filename*"); !v.empty()) return {v, true};
  if (std::string v = CollectHeaderParam(contentType.c_str(), "name*"); !v.empty()) return {v, true};
  return {MainValue(location), false};
}

std::string DecodeName(const FoundName& found, UINT codePage) {
  std::string decoded;
  if (found.extended) {
    DecodeRfc2231Value(found.text.c_str(), decoded, codePage);
  } else {
    DecodeHeaderWords(found.text.c_str(), decoded, codePage);
  }
  return decoded;
}

}  // namespace

std::string PartHeaderText(const char* part) {
  if (!part) return {};
  const char* end = FindHeaderEnd(part);
  return end ? std::string(part, end) : std::string(part);
}

const char* FirstFieldLine(const char* headerText) {
  if (std::strncmp(headerText, "--", 2) != 0) return headerText;
  const char* lf = std::strchr(headerText, '\n');
  // A boundary line without LF has no fields behind it: the result is then the empty text at the
  // terminating zero, not null.
  return lf ? lf + 1 : headerText + std::strlen(headerText);
}

PartFields ReadPartFields(const std::string& headerText, LONG index, UINT& codePage) {
  PartFields fields;
  const std::string contentType = Field(headerText, "Content-Type");
  fields.contentType = MainValue(contentType);
  fields.charset = NormalCharset(Parameter(contentType, "charset"));
  fields.contentId = Field(headerText, "Content-ID");
  TrimChars(fields.contentId, "<> \t\r\n");
  const FoundName found = FindName(Field(headerText, "Content-Disposition"), contentType,
                                   Field(headerText, "Content-Location"));
  std::string name;
  // Without a name codePage keeps the caller's value, and the empty name gets its default from
  // SafeAttachmentName.
  if (!found.text.empty()) {
    // A named part is read in its own charset when the table knows it.
    if (const UINT charsetPage = CharsetToCodePageCached(fields.charset.c_str())) codePage = charsetPage;
    name = DecodeName(found, codePage);
  }
  fields.name = SafeAttachmentName(std::move(name), index, fields.contentType);
  return fields;
}

}  // namespace qp::message

