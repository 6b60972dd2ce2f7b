/*
 * Lists the messages of the selected folder page by page, with the filter translated into a
 * server-side restriction. EwsListMails creates a Listing, which builds the restriction once and
 * reuses it for each page. Run works out the window from the sequence range and calls Page until
 * the server marks the end, the window is full or the page cap is reached. Page sends
 * FindItemBody's request and has ReadEwsItemPage append to the session's mailList. The length of
 * that list drives both offset and limit, so it has to be empty at the start.
 */
#include "exchange/ews_listing.h"

#include <strings.h>

#include <cstdlib>
#include <vector>

#include "base/format_string.h"
#include "base/string_helpers.h"
#include "exchange/com_text.h"
#include "exchange/ews_call.h"
#include "exchange/ews_item_reader.h"
#include "exchange/ews_namespaces.h"
#include "exchange/exchange_text.h"
#include "exchange/xml_escape.h"

namespace qp::exchange {
namespace {

using client::GetMailInfosSnapshot;

constexpr char kListFault[] = "Invalid XML Parser error";

// Shared by all listings in the process; SetEwsListPageCapForTesting changes it.
int g_pageCap = kEwsMaxListPages;

std::string Contains(const char* field, const std::string& text) {
  return FormatString(
             "<t:Contains ContainmentMode=\"Substring\" ContainmentComparison=\"IgnoreCase\"><t:FieldURI "
             "FieldURI=\"%s\" />",
             field) +
         "<t:Constant Value=\"" + XmlEscape(text) + "\" /></t:Contains>";
}

std::string EitherContains(const char* first, const char* second, const std::string& text) {
  return "<t:Or>" + Contains(first, text) + Contains(second, text) + "</t:Or>";
}

std::string IsRead(bool read) {
  return std::string("<t:IsEqualTo><t:FieldURI FieldURI=\"message:IsRead\" /><t:FieldURIOrConstant><t:Constant "
                     "Value=\"") +
         (read ? "true" : "false") + "\" /></t:FieldURIOrConstant></t:IsEqualTo>";
}

// test is both the opening and the closing element name, so it must be a comparison the Exchange
// schema knows.
std::string Received(const char* test, DATE date) {
  return FormatString("<t:%s><t:FieldURI FieldURI=\"item:DateTimeReceived\" />", test) +
         "<t:FieldURIOrConstant><t:Constant Value=\"" + FormatExchangeDate(date) +
         FormatString("\" /></t:FieldURIOrConstant></t:%s>", test);
}

// Brings "name:value" to the form "name: value", so "X-Id:42" searches for "X-Id: 42". The split
// is at the first colon, and later colons stay in the value. Text without a colon is searched for
// unchanged.
std::string HeaderTerm(const std::string& header) {
  size_t colon = header.find(':');
  if (colon == std::string::npos) return Contains("item:InternetMessageHeaders", header);
  std::string name = header.substr(0, colon);
  std::string value = header.substr(colon + 1);
  TrimChars(name, " \r\n\t");
  TrimChars(value, " \r\n\t");
  return Contains("item:InternetMessageHeaders", name + ": " + value);
}

// Each filter field that is set adds one term, and EwsRestrictionAndSort requires all of them to
// match.
std::vector<std::string> TermsOf(const GetMailInfosSnapshot& f) {
  std::vector<std::string> terms;
  // Unread wins if both options are set.
  if (f.options & kListUnread) terms.push_back(IsRead(false));
  else if (f.options & kListRead) terms.push_back(IsRead(true));
  // Each bound stands alone, so a range may be open at either end. A since of 0 or less sets no
  // lower bound; a before of 0 or less, or of 3000000 and above, sets no upper one.
  if ((f.options & kListDateRange) && f.since > 0) terms.push_back(Received("IsGreaterThanOrEqualTo", f.since));
  if ((f.options & kListDateRange) && f.before > 0 && f.before < 3000000) terms.push_back(Received("IsLessThan", f.before));
  if (!f.sender.empty()) terms.push_back(Contains("message:From", f.sender));
  if (!f.to.empty()) terms.push_back(Contains("message:ToRecipients", f.to));
  if (!f.cc.empty()) terms.push_back(Contains("message:CcRecipients", f.cc));
  if (!f.toOrCc.empty()) terms.push_back(EitherContains("message:ToRecipients", "message:CcRecipients", f.toOrCc));
  // A subjectOrBody text replaces the separate subject and body terms.
  if (!f.subject.empty() && f.subjectOrBody.empty()) terms.push_back(Contains("item:Subject", f.subject));
  if (!f.body.empty() && f.subjectOrBody.empty()) terms.push_back(Contains("item:Body", f.body));
  if (!f.subjectOrBody.empty()) terms.push_back(EitherContains("item:Subject", "item:Body", f.subjectOrBody));
  if (!f.header.empty()) terms.push_back(HeaderTerm(f.header));
  return terms;
}

// The leading decimal integer: blanks, a sign, digits; 0 without digits.
LONG LeadingNumber(const std::string& text) { return ParseEwsCount(text); }

class Listing {
 public:
  Listing(client::HttpSession& session, const GetMailInfosSnapshot& filter)
      : s_(session), filter_(filter), restriction_(EwsRestrictionAndSort(filter)) {}
  bool Run();

 private:
  bool Page(LONG offset, LONG maxEntries);
  LONG Count() const { return static_cast<LONG>(s_.State().mailList.size()); }

  client::HttpSession& s_;
  // Only a reference, so the filter must outlive the Listing.
  const GetMailInfosSnapshot& filter_;
  std::string restriction_;
  std::string selector_;
  // Whether the last page read left more to fetch; Page sets it anew each time.
  bool more_ = true;
};

bool Listing::Page(LONG offset, LONG maxEntries) {
  more_ = true;
  EwsCall call(s_);
  if (!call.Header((filter_.options & kListFollowUpFlag) != 0)) return false;
  std::string body = call.Head() + FindItemBody(filter_.options, offset, maxEntries, restriction_, selector_);
  if (!call.Send(body, 0, "FindItem", kListFault)) return false;
  DomFault dom;
  EwsItemPage page;
  // Items read before a failure stay in mailList, even though the page then reports false.
  bool read = ReadEwsItemPage(call.Answer(), filter_.options, &page, &s_.State().mailList, &dom);
  if (page.last) more_ = false;
  return read || call.Fault(dom, kListFault);
}

// The first page is requested without any check; the loop decides about each further one. With
// pages of 25, the range "11:60" gives offset 10 and limit 50, so it asks for 25 items at offset
// 10, then 25 at offset 35, and stops at 50.
bool Listing::Run() {
  selector_ = EwsListSelector(s_.State().selectedFolderPath, SettingText(s_.Server(), &IMailServer::get_Alias));
  EwsListWindow window = EwsWindowOf(filter_.seqRange, kEwsPageSize);
  LONG pageSize = window.pageSize;
  if (!Page(window.offset, pageSize)) return false;
  for (int pages = 1;; ++pages) {
    if (!more_) return true;
    if (window.limit > 0) {
      // Shrinks the last page to what the window still needs: with limit 60, pages of 25 and 50
      // items received, 10 are requested. If the window is already full the result is 0 or less,
      // and the next test returns before it is used.
      if (window.limit < Count() + pageSize) pageSize = window.limit - Count();
      if (Count() >= window.limit) return true;
    }
    // Comes after the tests for a finished listing, so one that ends exactly at the cap still
    // succeeds. It stops a server that never sends the last-page mark.
    if (pages >= g_pageCap) {
      s_.SetError("500", 0, FormatString("500 The server did not end the listing after %d pages", pages), true);
      return false;
    }
    // The offset follows the items received, not those requested, so a page shorter than asked for
    // leaves no gap.
    if (!Page(Count() + window.offset, pageSize)) return false;
  }
}

}  // namespace

// Zero or a negative number restores the default cap.
void SetEwsListPageCapForTesting(int pages) { g_pageCap = pages > 0 ? pages : kEwsMaxListPages; }

std::string EwsRestrictionAndSort(const GetMailInfosSnapshot& filter) {
  std::vector<std::string> terms = TermsOf(filter);
  std::string text;
  if (!terms.empty()) {
    text = "<Restriction>";
    // The And element is written only around two or more terms. A single term stands directly in
    // the restriction, and with no terms the whole element is left out.
    if (terms.size() > 1) text += "<t:And>";
    for (const std::string& term : terms) text += term;
    if (terms.size() > 1) text += "</t:And>";
    text += "</Restriction>";
  }
  if (filter.options & kListOldestFirst)
    text +=
        "<SortOrder><t:FieldOrder Order=\"Ascending\"><t:FieldURI FieldURI=\"item:DateTimeReceived\" "
        "/></t:FieldOrder></SortOrder>";
  return text;
}

// "inbox" in any letter case is the well-known folder, in the alias's mailbox if one is set. Other
// text is used as a folder id, and alias plays no part.
std::string EwsListSelector(const std::string& selectedFolder, const std::string& alias) {
  if (strcasecmp(selectedFolder.c_str(), "inbox") != 0)
    return "<ParentFolderIds><t:FolderId Id=\"" + XmlEscape(selectedFolder) + "\"/></ParentFolderIds>";
  if (alias.empty()) return "<ParentFolderIds><t:DistinguishedFolderId Id=\"inbox\"/></ParentFolderIds>";
  return "<ParentFolderIds><t:DistinguishedFolderId Id=\"inbox\"><t:Mailbox><t:EmailAddress>" + XmlEscape(alias) +
         "</t:EmailAddress></t:Mailbox></t:DistinguishedFolderId></ParentFolderIds>";
}

// Turns a 1-based, inclusive "first:last" into a 0-based offset and a count: "11:60" gives offset
// 10 and limit 60 - 10 = 50. Without a colon only the page size is set. A missing last, as in
// "5:", reads as 0 and sets no limit, so the listing runs from the fifth item to the end.
EwsListWindow EwsWindowOf(const std::string& seqRange, LONG pageSize) {
  EwsListWindow window;
  window.pageSize = pageSize;
  size_t colon = seqRange.find(':');
  if (colon != std::string::npos) {
    LONG first = LeadingNumber(seqRange.substr(0, colon));
    LONG last = LeadingNumber(seqRange.substr(colon + 1));
    window.offset = first > 0 ? first - 1 : first;
    if (last >= 1 && last >= window.offset) window.limit = last - window.offset;
  }
  // A window smaller than a page shrinks the first request too: "1:10" asks for 10 items.
  if (window.limit > 0 && window.limit < window.pageSize) window.pageSize = window.limit;
  return window;
}

// Requests what ReadEwsItemPage will look for. Size is always included because an item without it
// fails there, and the optional properties hang on the same option bits as their readers.
std::string FindItemBody(LONG options, LONG offset, LONG maxEntries, const std::string& restrictionAndSort,
                         const std::string& selector) {
  std::string body = FormatString("<FindItem xmlns=\"%s\" xmlns:t=\"%s\" Traversal=\"Shallow\">",
                                  kEwsMessagesNamespace, kEwsTypesNamespace) +
                     "<ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:AdditionalProperties>"
                     "<t:FieldURI FieldURI=\"item:Size\"/><t:FieldURI FieldURI=\"message:IsRead\"/>";
  if (options & kListCategories) body += "<t:FieldURI FieldURI=\"item:Categories\"/>";
  // The reader finds the entry id again by this tag, so the tag here and the number in
  // IsEntryIdTag must agree.
  if (options & kListEntryId) body += "<t:ExtendedFieldURI PropertyTag=\"0x0FFF\" PropertyType=\"Binary\"/>";
  if (options & kListFollowUpFlag) body += "<t:FieldURI FieldURI=\"item:Flag\"/>";
  body += "</t:AdditionalProperties></ItemShape>";
  body += FormatString("<IndexedPageItemView  BasePoint=\"Beginning\" Offset=\"%d\" MaxEntriesReturned=\"%d\"/>",
                       static_cast<int>(offset), static_cast<int>(maxEntries));
  // The schema fixes the order of these elements: paging view, restriction, sort order, then
  // folder ids.
  return body + restrictionAndSort + selector + "</FindItem>" + kEwsBodyEnd;
}

bool EwsListMails(client::HttpSession& session, const GetMailInfosSnapshot& filter) {
  return Listing(session, filter).Run();
}

}  // namespace qp::exchange
