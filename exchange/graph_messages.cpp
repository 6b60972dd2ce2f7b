/*
 * Lists, fetches, marks, moves, copies, deletes and uploads messages through Graph's messages
 * resource, addressing a message by its UIDL. A listing turns the snapshot's options and texts
 * into one OData query, whose answer is read page by page. Call runs the plain requests;
 * GraphGetMail and GraphAppend fill a GraphCall themselves because they carry whole messages and
 * ask for progress. The count, and a listing of less than the whole mailbox, depend on
 * graph.folderId having been set beforehand.
 */
#include "exchange/graph_messages.h"

#include <strings.h>

#include <cstdlib>

#include "base/base64.h"
#include "base/format_string.h"
#include "base/header_addresses.h"
#include "base/string_helpers.h"
#include "exchange/com_text.h"
#include "exchange/graph_escape.h"
#include "exchange/graph_json.h"
#include "exchange/graph_pages.h"
#include "platform/sys/time.h"

namespace qp::exchange {
namespace {

using frame::ComPtr;

// Bits of the snapshot's options, which can be combined: 0x82 lists unread messages ordered by
// date.
constexpr LONG kUnreadOnly = 0x2;
constexpr LONG kDateRange = 0x40;
constexpr LONG kSortByDate = 0x80;
constexpr LONG kWithCategories = 0x100;
constexpr LONG kWithFlag = 0x800;
constexpr LONG kWholeMailbox = 0x1000;
constexpr DATE kLatestBefore = 3000000;
constexpr char kBlanks[] = " \r\n\t";

std::string Trimmed(std::string text) { return TrimChars(text, kBlanks); }

std::string Uidl(IMailInfo* info) {
  Bstr uidl;
  if (info) info->get_UIDL(uidl.put());
  return GraphPercentEncode(uidl.Utf8());
}

std::string FolderUid(IImap4Folder* folder) {
  Bstr uid;
  if (folder) folder->get_UID(uid.put());
  return uid.Utf8();
}

std::string MessageUrl(GraphSession& graph, IMailInfo* info) { return graph.BaseUrl() + "messages/" + Uidl(info); }

bool Call(GraphSession& graph, const char* method, std::string url, const std::string* body, std::string* answer) {
  GraphCall call;
  call.method = method;
  call.url = std::move(url);
  call.body = body;
  if (body) call.contentType = "application/json";
  return graph.Run(call, answer);
}

void Fail(GraphSession& graph, const std::string& text) { graph.client().SetError("500", 0, text, true); }

// BuildGraphFilter returns either nothing or text ending in "&", so $expand can follow directly.
// The expanded property is the one ParseGraphMailInfo stores as the size. GraphQueryEncode then
// encodes the blanks of the whole query but leaves the %XX of the literals alone.
std::string ListingUrl(GraphSession& graph, const client::GetMailInfosSnapshot& filter) {
  std::string select = "id,isRead";
  if (filter.options & kWithCategories) select += ",categories";
  if (filter.options & kWithFlag) select += ",flag";
  std::string prefix = graph.BaseUrl();
  if (!(filter.options & kWholeMailbox)) prefix += "mailFolders/" + GraphPercentEncode(graph.folderId) + "/";
  return prefix + "messages?" +
         GraphQueryEncode(BuildGraphFilter(filter) +
                          "$expand=singleValueExtendedProperties($filter=Id eq 'LONG 0x0E08')&$select=" + select +
                          "&$top=500");
}

}  // namespace

// The DATE is taken as local time: noon in a zone two hours ahead of UTC gives "T10:00:00Z".
std::string FormatIsoUtcDate(DATE date) {
  SYSTEMTIME local{}, utc{};
  FILETIME localFile{}, utcFile{};
  VariantTimeToSystemTime(date, &local);
  sys::SystemTimeToFileTime(&local, &localFile);
  sys::LocalFileTimeToFileTime(&localFile, &utcFile);
  sys::FileTimeToSystemTime(&utcFile, &utc);
  return FormatString("%04d-%02d-%02dT%02d:%02d:%02dZ", utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute,
                      utc.wSecond);
}

// The bracketed words are matched in any letter case. Names are compared whole, and several are
// put in parentheses because "and" binds tighter than "or" once BuildGraphFilter joins the
// conditions: Red and Blue give (categories/any(c:c eq 'Red') or categories/any(c:c eq 'Blue')).
// No names give an empty string.
std::string BuildGraphCategoryFilter(const std::string& text) {
  if (strcasecmp(text.c_str(), "[any]") == 0) return "categories/any()";
  if (strcasecmp(text.c_str(), "[none]") == 0) return "not(categories/any())";
  std::vector<std::string> names;
  SplitAddressList(text.c_str(), names);
  std::string joined;
  for (const std::string& name : names)
    joined += (joined.empty() ? "" : " or ") + ("categories/any(c:c eq '" + GraphODataLiteral(Trimmed(name)) + "')");
  return names.size() > 1 ? "(" + joined + ")" : joined;
}

// Unread only, sorted by date, with the subject Q&A gives "isRead eq false" and "contains(subject,
// 'Q%26A')" joined by " and " after "$filter=", followed by "&$orderby=ReceivedDateTime&". The
// since and before values count only with the date option; with nothing set the result is empty.
std::string BuildGraphFilter(const client::GetMailInfosSnapshot& f) {
  std::vector<std::string> conditions;
  if (f.options & kUnreadOnly) conditions.push_back("isRead eq false");
  if (!f.sender.empty()) {
    std::string s = GraphODataLiteral(f.sender);
    conditions.push_back(" (contains(from/emailAddress/name, '" + s + "') or contains(from/emailAddress/address, '" +
                         s + "')) ");
  }
  if (!f.subject.empty()) conditions.push_back(" contains(subject, '" + GraphODataLiteral(f.subject) + "') ");
  if (f.options & kDateRange) {
    if (f.since > 0) conditions.push_back("ReceivedDateTime ge " + FormatIsoUtcDate(f.since));
    // A before at or above kLatestBefore sets no upper limit; both limits include the given
    // moment.
    if (f.before > 0 && f.before < kLatestBefore) conditions.push_back("ReceivedDateTime le " + FormatIsoUtcDate(f.before));
  }
  // A filter of separators only names no category: no condition rather than an empty one.
  std::string categories = BuildGraphCategoryFilter(Trimmed(f.categoryFilter));
  if (!categories.empty()) conditions.push_back(categories);
  std::string flag = Trimmed(f.followUpFlag);
  if (!flag.empty()) conditions.push_back("flag/flagStatus eq '" + GraphODataLiteral(flag) + "'");
  std::string part;
  for (size_t i = 0; i < conditions.size(); ++i) part += (i ? " and " : "$filter=") + conditions[i];
  if (!part.empty()) part += "&";
  if (f.options & kSortByDate) part += "$orderby=ReceivedDateTime&";
  return part;
}

bool GraphListMails(GraphSession& graph, const client::GetMailInfosSnapshot& filter,
                    std::vector<ComPtr<IMailInfo>>* list) {
  // Messages gather here first, so a failure on a later page leaves the caller's list untouched.
  std::vector<ComPtr<IMailInfo>> found;
  auto read = [&found](const std::string& page) { return ParseGraphMailInfoList(page, &found); };
  if (!GraphReadPages(graph, ListingUrl(graph, filter), "message listing", read)) return false;
  for (ComPtr<IMailInfo>& info : found) list->push_back(std::move(info));
  return true;
}

bool GraphGetMail(GraphSession& graph, IMailInfo* info, std::string* bytes) {
  GraphCall call;
  // $value asks Graph for the MIME source of the message in place of its JSON.
  call.url = MessageUrl(graph, info) + "/$value";
  call.progress = GraphProgress::kReceive;
  call.info = info;
  call.rawBytes = true;
  return graph.Run(call, bytes);
}

bool GraphGetMailHeader(GraphSession& graph, IMailInfo* info, std::string* block) {
  std::string answer;
  if (!Call(graph, "GET", MessageUrl(graph, info) + "/?$select=internetMessageHeaders,from,toRecipients,ccRecipients",
            nullptr, &answer))
    return false;
  *block = ParseGraphMessageHeader(answer);
  return true;
}

bool GraphGetMailCount(GraphSession& graph, LONG* count) {
  std::string answer;
  if (!Call(graph, "GET", graph.BaseUrl() + "mailFolders/" + GraphPercentEncode(graph.folderId), nullptr, &answer))
    return false;
  *count = ParseGraphTotalItemCount(answer);
  return true;
}

bool GraphMarkAsRead(GraphSession& graph, IMailInfo* info, VARIANT_BOOL read) {
  VARIANT_BOOL now = VARIANT_FALSE;
  info->get_Read(&now);
  bool wanted = read == VARIANT_TRUE;
  // A message already in the wanted state costs no request; the value stored on info decides, not
  // the server's.
  if ((now == VARIANT_TRUE) == wanted) return true;
  std::string body = BuildGraphIsReadBody(read), answer;
  if (!Call(graph, "PATCH", MessageUrl(graph, info), &body, &answer)) return false;
  info->put_Read(wanted ? VARIANT_TRUE : VARIANT_FALSE);
  return true;
}

bool GraphMoveOrCopy(GraphSession& graph, IMailInfo* info, IImap4Folder* folder, bool move) {
  // A null folder gives an empty destinationId. The answer is dropped and info is not updated, so
  // it keeps the UIDL it had.
  std::string body = BuildGraphDestinationBody(FolderUid(folder)), answer;
  return Call(graph, "POST", MessageUrl(graph, info) + (move ? "/move" : "/copy"), &body, &answer);
}

bool GraphDelete(GraphSession& graph, IMailInfo* info) {
  std::string answer;
  return Call(graph, "DELETE", MessageUrl(graph, info), nullptr, &answer);
}

bool GraphAppend(GraphSession& graph, IImap4Folder* folder, std::string_view message) {
  char* text = nullptr;
  int length = Base64Encode(reinterpret_cast<const BYTE*>(message.data()), static_cast<int>(message.size()), &text,
                            false, 0, nullptr);
  // Copied before the encoder's buffer is freed; body must then last through Run.
  std::string body(text ? text : "", length > 0 ? static_cast<size_t>(length) : 0);
  std::free(text);
  GraphCall call;
  call.method = "POST";
  call.url = graph.BaseUrl() + "messages";
  call.body = &body;
  // Graph takes a MIME message as base64 text under this content type.
  call.contentType = "text/plain";
  call.progress = GraphProgress::kSend;
  std::string answer;
  if (!graph.Run(call, &answer)) return false;
  ComPtr<IMailInfo> created = ParseGraphMailInfo(answer);
  Bstr id;
  if (created) created->get_UIDL(id.put());
  // Without an id the new message cannot be addressed for the move below, so this counts as a
  // failure.
  if (id.Utf8().empty()) {
    Fail(graph, "The server's answer to the upload names no message.\r\n");
    return false;
  }
  // The upload URL names no folder, so the message reaches the wanted one by this move.
  return GraphMoveOrCopy(graph, created.get(), folder, true);
}

}  // namespace qp::exchange
