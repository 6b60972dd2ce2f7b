/*
 * Pulls numbers, flags and positions out of IMAP4 listing replies by searching upper-case copies
 * of the text, so a server may write its keywords in either case. No state is kept between calls.
 * ParseImapFetchLines cuts a reply into lines and has ParseFetchLine make the entries, with
 * FindItem locating an item name and ItemValue cutting out the text behind it. The other functions
 * read a SELECT reply or write a date, apart from that path.
 */
#include "client/imap_listing.h"

#include "base/format_string.h"
#include "client/pop3_listing.h"
#include "platform/com/oleauto.h"

namespace qp::client {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// Only a to z change and the length stays the same, so a position found in the result is valid in
// text too; FindAsciiNoCase relies on that.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view Trim(std::string_view text, std::string_view chars = kBlanks) {
  size_t first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

// The text after key up to the first blank or ")" (or the line's end).
std::string_view ItemValue(std::string_view line, size_t keyEnd) {
  std::string_view rest = line.substr(keyEnd);
  return Trim(rest.substr(0, rest.find_first_of(" )")));
}

// Position of the item name key as a word (after a blank or "(").
size_t FindItem(std::string_view line, std::string_view key, size_t from) {
  // Goes on after a hit inside a longer word: with the key "UID ", the name in "XUID 5" is
  // skipped.
  for (size_t at = line.find(key, from); at != std::string_view::npos; at = line.find(key, at + 1))
    if (at > 0 && (line[at - 1] == ' ' || line[at - 1] == '(')) return at;
  return std::string_view::npos;
}

bool ParseFetchLine(std::string_view line, ImapFetchEntry* entry) {
  std::string upper = Upper(line);
  size_t fetch = upper.find("FETCH ");
  if (fetch == std::string::npos) return false;
  size_t items = upper.find_first_not_of(" \t(", fetch + 6);
  if (items == std::string::npos) return false;
  // items is at least fetch + 6, so items - 1 cannot wrap below zero.
  size_t uid = FindItem(upper, "UID ", items - 1);
  if (uid == std::string::npos) return false;
  entry->uid.assign(ItemValue(upper, uid + 4));
  size_t size = FindItem(upper, "RFC822.SIZE ", items - 1);
  entry->size = size == std::string::npos ? 0 : ParseClampedNumber(ItemValue(upper, size + 12));
  size_t flags = FindItem(upper, "FLAGS ", items - 1);
  entry->flags.clear();
  if (flags != std::string::npos) {
    std::string_view rest = std::string_view(upper).substr(flags + 6);
    size_t close = rest.find(')');
    // For "(\SEEN $LABEL1) UID 5" the list is "(\SEEN $LABEL1"; Trim strips its bracket before
    // both are put back. An empty list, or one never closed, gives "()", unlike the "" of a line
    // without FLAGS.
    std::string_view list = close == std::string_view::npos ? std::string_view() : rest.substr(0, close);
    entry->flags = "(" + std::string(Trim(list, "() \t")) + ")";
  }
  entry->read = entry->flags.find("\\SEEN") != std::string::npos;
  entry->deleted = entry->flags.find("\\DELETED") != std::string::npos;
  return true;
}

}  // namespace

size_t FindAsciiNoCase(std::string_view text, std::string_view word) {
  std::string upperText = Upper(text);
  return upperText.find(Upper(word));
}

void ParseImapFetchLines(std::string_view data, std::string_view tag, std::vector<ImapFetchEntry>* entries) {
  size_t start = 0;
  while (start < data.size()) {
    size_t lf = data.find('\n', start);
    // A last line without its LF is incomplete and gives no entry.
    if (lf == std::string_view::npos) return;
    std::string_view line = data.substr(start, lf + 1 - start);
    start = lf + 1;
    if (!tag.empty() && line.size() >= tag.size() && Upper(line.substr(0, tag.size())) == Upper(tag)) return;
    ImapFetchEntry entry;
    if (ParseFetchLine(line, &entry)) entries->push_back(std::move(entry));
  }
}

LONG ParseExistsCount(std::string_view reply) {
  std::string upper = Upper(reply);
  size_t at = upper.find(" EXISTS");
  if (at == std::string::npos) return 0;
  std::string_view before = Trim(std::string_view(upper).substr(0, at));
  // In "* 23 EXISTS" before is "* 23", and cutting at the last blank leaves "23". A number with
  // nothing in front of it counts as 0.
  size_t blank = before.find_last_of(" \t\n");
  if (blank == std::string_view::npos) return 0;
  return ParseClampedNumber(before.substr(blank + 1));
}

// The leading blank keeps " 10 EXISTS" from matching.
bool SelectShowsEmpty(std::string_view reply) { return Upper(reply).find(" 0 EXISTS\r\n") != std::string::npos; }

bool FormatImapDate(DATE date, std::string* text) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  SYSTEMTIME st{};
  // The month check keeps the index into kMonths within 0 to 11; on failure text is left
  // untouched.
  if (!VariantTimeToSystemTime(date, &st) || st.wMonth < 1 || st.wMonth > 12) return false;
  *text = FormatString("%d-%s-%04d", static_cast<int>(st.wDay), kMonths[st.wMonth - 1], static_cast<int>(st.wYear));
  return true;
}

}  // namespace qp::client
