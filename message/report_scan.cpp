// The text scanners of the report analysis.
#include "message/report_scan.h"

#include <strings.h>

#include <cstring>

#include "base/string_convert.h"
#include "frame/companion.h"
#include "message/header_parse.h"

namespace qp::message {

namespace {

// Pulls single facts out of status texts and bounces by splitting them into lines and matching
// prefixes, markers and delimiters. Most of the scanners build on Lines and Trimmed, and
// ExtractRemoteError also collects whole paragraphs. They keep no state between calls, and a
// failed search gives an empty string or a fixed default, so GetReport can chain fall-backs
// without error handling.
constexpr const char* kBlanks = " \r\n\t";
constexpr const char* kDefaultError = "500 unknow error";

std::string Trimmed(std::string text, const char* set) {
  const size_t first = text.find_first_not_of(set);
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(set);
  return text.substr(first, last - first + 1);
}

// Lines through their LF; a last line without LF comes back only when
// withTail says so.
std::vector<std::string> Lines(const std::string& text, bool withTail) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) {
      if (withTail) lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, lf + 1 - pos));
    pos = lf + 1;
  }
  return lines;
}

// Collects a paragraph from text; true when an empty line ended it.
bool CollectParagraph(const std::string& text, std::string& paragraph) {
  paragraph.clear();
  for (const std::string& raw : Lines(text, false)) {
    const std::string line = Trimmed(raw, kBlanks);
    // Each kept line is preceded by CRLF, so the paragraph itself starts with one. An empty line
    // does not end it while it is still empty or after a colon: "The server said:", an empty line
    // and "550 No" stay together.
    if (!line.empty()) {
      paragraph += "\r\n" + line;
    } else if (!paragraph.empty() && paragraph.back() != ':') {
      paragraph += "\r\n";
      return true;
    }
    // Checked after a line is added, so the text can pass the limit by part of a line. It is left
    // in paragraph although the result is false.
    if (paragraph.size() > 2048) return false;
  }
  return false;
}

// A name must be 1 to 23 characters long and free of blanks and the listed punctuation. "Subject:
// Hi" passes with its colon at 7; "The host said: no" fails on its blanks.
bool IsBounceHeaderLine(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon < 1 || colon > 23) return false;
  return line.substr(0, colon).find_first_of(" \t,;.()") == std::string::npos;
}

void AddItem(IHeaderCollection* headers, const std::string& field) {
  // The field was started by a line that passed IsBounceHeaderLine, so a colon is there.
  const size_t colon = field.find(':');
  qp::frame::ComPtr<IHeaderItem> item;
  if (FAILED(qp::frame::CreateCompanion(CLSID_HeaderItem, IID_IHeaderItem, item.put())) || !item) return;
  BSTR key = StringToBstr(field.substr(0, colon).c_str(), 65001);
  BSTR value = StringToBstr(field.substr(colon + 1).c_str(), 65001);
  item->put_HeaderKey(key);
  item->put_HeaderValue(value);
  SysFreeString(key);
  SysFreeString(value);
  headers->Add(item.get());
}

}  // namespace

std::string ReportFindField(const char* name, const char* text) {
  if (!text || !name || !*name) return {};
  const size_t n = std::strlen(name);
  // The added CRLF gives even the last line an LF. No line is therefore empty, and reading
  // lines[j][0] below is in range.
  const std::vector<std::string> lines = Lines(std::string(text) + "\r\n", true);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() < n || strncasecmp(lines[i].c_str(), name, n) != 0) continue;
    // One character after the name is dropped: the colon when name is "Status", the blank when it
    // is "Action:". "Status: 5.1.1" gives "5.1.1" either way.
    std::string value = lines[i].size() > n + 1 ? Trimmed(lines[i].substr(n + 1), kBlanks) : std::string();
    for (size_t j = i + 1; j < lines.size() && (lines[j][0] == ' ' || lines[j][0] == '\t'); ++j)
      value += " " + Trimmed(lines[j], kBlanks);
    return value;
  }
  return {};
}

std::string ExtractRemoteError(const char* text) {
  if (!text || !*text || !std::strchr(text, '@')) return kDefaultError;
  const std::string all(text);
  const size_t phrase = all.find("server returned:");
  std::string rest = phrase != std::string::npos ? all.substr(phrase) : all.substr(all.find('@') + 1);
  const size_t lf = rest.find('\n');
  if (lf == std::string::npos) return kDefaultError;
  // CollectParagraph ignores a last line without LF, and the trim has just removed it, so one is
  // put back.
  rest = Trimmed(rest.substr(lf + 1), kBlanks) + "\r\n";

  std::string paragraph;
  CollectParagraph(rest, paragraph);
  std::string result = Trimmed(paragraph, kBlanks);
  // The order of the list decides, not the position in the text. "host said: 550 No such user" is
  // cut to "550 No such user".
  for (const char* marker : {"<<<", " said:", " error:", " Error:", " was:"}) {
    const size_t at = paragraph.find(marker);
    if (at == std::string::npos) continue;
    result = Trimmed(paragraph.substr(at + std::strlen(marker)), kBlanks);
    break;
  }
  if (result.empty()) result = kDefaultError;

  const size_t other = rest.find("The error that the other server returned was:");
  std::string second;
  // Joined only when an empty line closes that paragraph. It brings its own leading CRLF and
  // includes the phrase searched for.
  if (other != std::string::npos && CollectParagraph(rest.substr(other), second)) result += second + "\r\n";
  return result;
}

std::string SmtpReplyCode(const std::string& text) {
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (pos > 0 && !std::strchr(" \t\r\n:", text[pos - 1])) continue;
    if (text[pos] != '4' && text[pos] != '5') continue;
    size_t end = pos + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == text.size()) return "500";
    // Only a run of three digits counts: in "5.1.1 550 No" the first 5 is a run of one and is
    // passed over, and 550 is returned.
    if (end - pos == 3) return text.substr(pos, 3);
  }
  return "500";
}

std::string FirstMailAddress(const std::string& text) {
  static const char kSet[] = "<> ;,:\t\r\n";
  const size_t at = text.find('@');
  // An "@" at position 0 has nothing before it, and at - 1 would wrap around.
  if (at == std::string::npos || at == 0) return {};
  const size_t before = text.find_last_of(kSet, at - 1);
  const size_t after = text.find_first_of(kSet, at + 1);
  if (before == std::string::npos || after == std::string::npos || before == 0) return {};
  return Trimmed(text.substr(before, after - before), ".<> ;,:\r\n\t");
}

qp::frame::ComPtr<IHeaderCollection> ScanBounceHeaders(const std::string& text) {
  qp::frame::ComPtr<IHeaderCollection> headers;
  if (FAILED(qp::frame::CreateCompanion(CLSID_HeaderCollection, IID_IHeaderCollection, headers.put())) ||
      !headers)
    return {};
  std::string field;
  bool open = false;
  for (const std::string& raw : Lines(text, false)) {
    // Only CR and LF are removed, because a leading blank or tab is what marks a continuation
    // line.
    const std::string line = Trimmed(raw, "\r\n");
    if (open && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      field += "\r\n" + line;
    } else if (IsBounceHeaderLine(line)) {
      if (open) AddItem(headers.get(), field);
      field = line;
      open = true;
    } else if (open && line.empty()) {
      AddItem(headers.get(), field);
      open = false;
    }
  }
  return headers;
}

std::string ReportRecipients(const char* status) {
  std::vector<std::string> values;
  ParseReportRecipients(status, values);
  std::string joined;
  std::string previous;
  bool any = false;
  for (const std::string& value : values) {
    const size_t semi = value.find(';');
    if (semi == std::string::npos || semi + 1 == value.size()) continue;
    const std::string address = Trimmed(value.substr(semi + 1), " \t\r\n<>");
    // Compares with the last kept address only, so a, A, b, a becomes "a, b, a".
    if (any && strcasecmp(address.c_str(), previous.c_str()) == 0) continue;
    joined += address + ", ";
    previous = address;
    any = true;
  }
  return Trimmed(joined, " \t,");
}

}  // namespace qp::message
