/*
 * Builds the JSON bodies that Graph requests carry and turns Graph's JSON answers into strings,
 * companion objects and folder entries. Members are picked out of the raw text by a path such as
 * "flag:flagStatus", where the colon steps into a nested object. The list readers cut the page's
 * "value" array into element texts, pass each to the reader for one resource, and return the link
 * to the next page. The header block is assembled from Graph's header list, with From, To and Cc
 * filled in from the message's own members where that list lacks them.
 */
#include "exchange/graph_json.h"

#include <strings.h>

#include <cstdint>

#include "base/header_addresses.h"
#include "base/header_words.h"
#include "base/json_scan.h"
#include "exchange/com_text.h"
#include "exchange/graph_escape.h"
#include "frame/companion.h"

namespace qp::exchange {
namespace {

using frame::ComPtr;

// An absent member, or one that is not an array, gives no elements, so callers need no test of
// their own.
std::vector<std::string> Elements(const std::string& json, const char* path) {
  std::vector<std::string> items;
  std::string array = JsonGetValue(json.c_str(), path);
  if (!array.empty() && array[0] == '[') JsonSplitArray(array.c_str(), &items);
  return items;
}

std::string Trimmed(const std::string& text, const char* set) {
  size_t begin = text.find_first_not_of(set);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(set) - begin + 1);
}

// The decimal value of the leading digits, clamped to 32 bits.
LONG LeadingNumber(const std::string& text) {
  // The 64-bit total is checked after each digit, so it cannot overflow however long the text is:
  // "2147483648" gives 2147483647, "12 KB" gives 12 and text without a leading digit gives 0.
  int64_t value = 0;
  for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<LONG>(value);
}

// A string element's text without its quotes, unescaped.
std::string StringElement(const std::string& element) {
  // Only the one outer pair of quotes is removed, before unescaping, so an escaped quotation mark
  // at the end of the text is not taken for the delimiter. Bare values such as true or 12 have no
  // quotes to lose and are only unescaped.
  if (element.size() < 2 || element.front() != '"' || element.back() != '"') return JsonUnescape(element.c_str());
  return JsonUnescape(element.substr(1, element.size() - 2).c_str());
}

// The string at the path; unlike the scanner's string reader it keeps an
// escaped quotation mark at either end of the text.
std::string GraphString(const char* json, const char* path) { return StringElement(JsonGetValue(json, path)); }

bool StartsEncoded(const std::string& text) { return strncasecmp(text.c_str(), "=?", 2) == 0; }

std::string NameAndAddress(const std::string& name, const std::string& address) {
  return "\"" + EncodeHeaderWord(name.c_str(), "utf-8") + "\" <" + address + ">";
}

std::string FormatGraphEmailAddress(const std::string& recipient) {
  if (recipient.empty()) return {};
  std::string name = GraphString(recipient.c_str(), "emailAddress:name");
  std::string address = GraphString(recipient.c_str(), "emailAddress:address");
  return name.empty() ? address : NameAndAddress(name, address);
}

// Entries a, an empty one and b give "a,\r\n  b": the line break and blanks fold a long header,
// and the trim takes off the separator left after the last entry.
std::string JoinAddresses(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& e : entries)
    if (!e.empty()) out += e + ",\r\n  ";
  return Trimmed(out, ",\r\n\t ");
}

std::string EncodeAddressName(const std::string& text) {
  std::string name, address;
  ParseAddress(text.c_str(), name, address, 65001, false);
  // Text without a display name of its own, or with one already in encoded-word form, is returned
  // as it came, which avoids encoding a name twice.
  if (name.empty() || name == address || StartsEncoded(name)) return text;
  return NameAndAddress(name, address);
}

std::string EncodeAddressListNames(const std::string& text) {
  std::vector<std::string> list;
  SplitAddressList(Trimmed(text, ",").c_str(), list);
  for (std::string& entry : list) entry = EncodeAddressName(entry);
  return JoinAddresses(list);
}

// One header line's value as the block carries it.
std::string HeaderValue(const std::string& name, const std::string& value, bool seen[3]) {
  if (strcasecmp(name.c_str(), "subject") == 0 && !value.empty() && !StartsEncoded(value))
    return EncodeHeaderWord(value.c_str(), "utf-8");
  // seen is set even when the value is empty, so a From, To or Cc in the header list keeps
  // ParseGraphMessageHeader from adding a second one.
  if (strcasecmp(name.c_str(), "from") == 0) return seen[0] = true, EncodeAddressName(value);
  if (strcasecmp(name.c_str(), "to") == 0) return seen[1] = true, EncodeAddressListNames(value);
  if (strcasecmp(name.c_str(), "cc") == 0) return seen[2] = true, EncodeAddressListNames(value);
  return value;
}

std::string Recipients(const std::string& message, const char* path) {
  std::vector<std::string> list;
  for (const std::string& e : Elements(message, path)) list.push_back(FormatGraphEmailAddress(e));
  return JoinAddresses(list);
}

}  // namespace

std::string BuildGraphFolderBody(const std::string& name) {
  return "{\"displayName\": \"" + GraphJsonEscape(name) + "\", \"isHidden\": false}";
}
std::string BuildGraphRenameBody(const std::string& name) {
  return "{\"displayName\": \"" + GraphJsonEscape(name) + "\"}";
}
std::string BuildGraphDestinationBody(const std::string& folderId) {
  return "{\"destinationId\": \"" + GraphJsonEscape(folderId) + "\"}";
}
// Only VARIANT_TRUE, which is -1, counts as read; a plain 1 gives false.
std::string BuildGraphIsReadBody(VARIANT_BOOL read) {
  return read == VARIANT_TRUE ? "{\"isRead\": true}" : "{\"isRead\": false}";
}

std::vector<std::string> GraphStringArray(const std::string& json, const char* path) {
  std::vector<std::string> names;
  for (const std::string& e : Elements(json, path)) names.push_back(StringElement(e));
  return names;
}

ComPtr<ICategoryCollection> BuildCategoryCollection(const std::vector<std::string>& names) {
  ComPtr<ICategoryCollection> collection;
  frame::CreateCompanion(CLSID_CategoryCollection, IID_ICategoryCollection, collection.put());
  if (!collection) return collection;
  for (const std::string& name : names) {
    ComPtr<ICategory> category;
    // A category that cannot be made is left out and the others are still added.
    if (FAILED(frame::CreateCompanion(CLSID_Category, IID_ICategory, category.put())) || !category) continue;
    category->put_Name(Bstr(name).get());
    collection->Add(category.get());
  }
  return collection;
}

// Members missing from the answer become defaults: an empty UIDL, unread, "notFlagged", an empty
// category collection, and no put_Size at all. The listing asks for a single extended property, so
// properties[0] is the size when there is one.
ComPtr<IMailInfo> ParseGraphMailInfo(const std::string& message) {
  ComPtr<IMailInfo> info;
  frame::CreateCompanion(CLSID_MailInfo, IID_IMailInfo, info.put());
  if (!info) return info;
  const char* m = message.c_str();
  std::vector<std::string> properties = Elements(message, "singleValueExtendedProperties");
  LONG size = properties.empty() ? 0 : LeadingNumber(GraphString(properties[0].c_str(), "value"));
  std::string flag = GraphString(m, "flag:flagStatus");
  info->put_UIDL(Bstr(GraphString(m, "id")).get());
  info->put_Read(strcasecmp(GraphString(m, "isRead").c_str(), "true") == 0 ? VARIANT_TRUE : VARIANT_FALSE);
  info->put_FollowUpFlag(Bstr(flag.empty() ? "notFlagged" : flag).get());
  if (ComPtr<ICategoryCollection> c = BuildCategoryCollection(GraphStringArray(message, "categories")))
    info->put_Categories(c.get());
  if (size > 0) info->put_Size(size);
  return info;
}

std::string ParseGraphMailInfoList(const std::string& page, std::vector<ComPtr<IMailInfo>>* list) {
  for (const std::string& element : Elements(page, "value")) {
    ComPtr<IMailInfo> info = ParseGraphMailInfo(element);
    if (!info) continue;
    // The list's count sets the number, so it runs on across pages: the first message of a page
    // read after 500 others gets 501. A message whose object cannot be made takes no number.
    info->put_Index(static_cast<LONG>(list->size() + 1));
    list->push_back(std::move(info));
  }
  return GraphString(page.c_str(), "@odata.nextLink");
}

std::string ParseGraphFlagStatus(const std::string& message) {
  return GraphString(message.c_str(), "flag:flagStatus");
}

LONG ParseGraphTotalItemCount(const std::string& folder) { return JsonGetInt(folder.c_str(), "totalItemCount"); }

std::string ParseGraphMessageHeader(const std::string& message) {
  std::string block;
  bool seen[3] = {false, false, false};
  // This loop has to come first, as it fills seen, which decides whether the members below are
  // used.
  for (const std::string& e : Elements(message, "internetMessageHeaders")) {
    std::string name = GraphString(e.c_str(), "name");
    block += name + ": " + HeaderValue(name, GraphString(e.c_str(), "value"), seen) + "\r\n";
  }
  std::string from = seen[0] ? "" : FormatGraphEmailAddress(JsonGetValue(message.c_str(), "from"));
  if (!from.empty()) block += "From: " + from + "\r\n";
  std::string to = seen[1] ? "" : Recipients(message, "toRecipients");
  if (!to.empty()) block += "To: " + to + "\r\n";
  std::string cc = seen[2] ? "" : Recipients(message, "ccRecipients");
  if (!cc.empty()) block += "Cc: " + cc + "\r\n";
  return block;
}

GraphFolderEntry ParseGraphFolderEntry(const std::string& folder) {
  GraphFolderEntry entry;
  entry.name = GraphString(folder.c_str(), "displayName");
  entry.id = GraphString(folder.c_str(), "id");
  entry.hasChildren = JsonGetInt(folder.c_str(), "childFolderCount") >= 1;
  return entry;
}

std::string ParseGraphFolderList(const std::string& page, std::vector<GraphFolderEntry>* folders) {
  for (const std::string& element : Elements(page, "value")) {
    GraphFolderEntry entry = ParseGraphFolderEntry(element);
    // FolderWalk needs both: the name for the path, the id for the request and for the check
    // against repeats.
    if (!entry.name.empty() && !entry.id.empty()) folders->push_back(std::move(entry));
  }
  return GraphString(page.c_str(), "@odata.nextLink");
}

}  // namespace qp::exchange
