// Last-occurrence lookup and the header-line helpers of the report analysis.
#include <strings.h>

#include <cstring>

#include "base/header_fields.h"
#include "base/header_words.h"
#include "base/string_convert.h"
#include "base/string_helpers.h"
#include "frame/companion.h"
#include "message/header_parse.h"
#include "message/header_scan.h"

namespace qp::message {

namespace {

std::string Trim(std::string text, const char* set) {
  TrimChars(text, set);
  return text;
}


}  // namespace

// When start or name is null, or the field is missing, found stays empty, so value is emptied
// rather than left with its old text.
bool CollectHeaderLines(const char* start, const char* name, std::string& value) {
  std::string_view found;
  const bool has = start && name && FindLastHeaderField(start, name, found);
  value.assign(found);
  return has;
}

bool IsHeaderLine(const char* line) {
  if (!line || !*line) return false;
  const char* colon = std::strchr(line, ':');
  if (!colon) return false;
  const size_t n = static_cast<size_t>(colon - line);
  // A line that starts with the colon has n = 0 and fails; "Final-Recipient:" has n = 15 and
  // passes.
  if (n < 1 || n > 23) return false;
  for (const char* p = line; p < colon; ++p) {
    if (std::strchr(" \t,;.()", *p)) return false;
  }
  return true;
}

qp::frame::ComPtr<IHeaderItem> LineToHeaderItem(const char* line) {
  if (!line || !*line) return {};
  const char* colon = std::strchr(line, ':');
  if (!colon) return {};
  qp::frame::ComPtr<IHeaderItem> item;
  if (FAILED(qp::frame::CreateCompanion(CLSID_HeaderItem, IID_IHeaderItem, item.put())) || !item) return {};
  // Only the key needs a terminated copy; the value text runs from behind the colon to the end of
  // line, so "Action: failed" passes " failed" with its space. Both BSTRs stay owned here and are
  // freed after the put calls.
  BSTR key = StringToBstr(std::string(line, colon).c_str(), 65001);
  BSTR value = StringToBstr(colon + 1, 65001);
  item->put_HeaderKey(key);
  item->put_HeaderValue(value);
  SysFreeString(key);
  SysFreeString(value);
  return item;
}

// A recipient is held back until a line that does not continue it, since folded lines may still
// add to it: "Final-Recipient: rfc822;" followed by " user" gives "rfc822; user". list is cleared
// before status is read, so status must not point into its strings.
void ParseReportRecipients(const char* status, std::vector<std::string>& list) {
  list.clear();
  if (!status) return;
  const std::string text = std::string(status) + "\r\n";
  const char* position = text.c_str();
  std::string line;
  DWORD length = 0;
  bool holding = false;
  std::string held;
  while (*position && ReadLine(position, line, &length) && length) {
    position += length;
    if (holding && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      const std::string more = Trim(line, " \r\n\t");
      if (!held.empty()) held += ' ';
      held += more;
      continue;
    }
    if (holding) list.push_back(std::move(held));
    holding = false;
    held.clear();
    if (strncasecmp(line.c_str(), "Final-Recipient", 15) == 0) {
      // 16 is the 15 letters of the name plus the colon. A field without text still adds an empty
      // entry.
      held = Trim(line.size() > 16 ? line.substr(16) : std::string(), " \r\n\t");
      holding = true;
    } else if (strncasecmp(line.c_str(), "Original-Recipient", 18) == 0) {
      held = Trim(line.size() > 19 ? line.substr(19) : std::string(), " \r\n\t");
      holding = true;
    }
  }
  // No further line follows to push the last recipient, so it is added here.
  if (holding) list.push_back(std::move(held));
}

}  // namespace qp::message
