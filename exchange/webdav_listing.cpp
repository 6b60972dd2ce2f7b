/*
 * Builds Exchange SQL queries from a listing filter, sends them as SEARCH requests and turns the
 * answers into MailInfo objects or a count. The folder comes from the session's
 * selectedFolderPath, so one must be selected beforehand. The query builders return text fragments
 * that each end in a blank, which lets them be joined in order. The same option bits steer both
 * the query and the reading of its answer, so a property is read only if it was asked for. A
 * listing adds to the session's mail list and does not clear it.
 */
#include "exchange/webdav_listing.h"

#include <cctype>
#include <cstdlib>

#include "base/base64.h"
#include "base/byte_variant.h"
#include "base/format_string.h"
#include "base/string_helpers.h"
#include "exchange/com_text.h"
#include "exchange/exchange_sql.h"
#include "exchange/exchange_text.h"
#include "exchange/webdav_answer.h"
#include "exchange/webdav_url.h"
#include "frame/companion.h"

namespace qp::exchange {
namespace {

using client::GetMailInfosSnapshot;

constexpr char kPropTags[] = "http://schemas.microsoft.com/mapi/proptag/";
// Bits of the filter's options, which may be combined; when both read filters are set, the unread
// one wins.
constexpr LONG kUnreadOnly = 0x2, kReadOnly = 0x4, kEntryId = 0x20, kDateRange = 0x40, kOldestFirst = 0x80;

// The SQL is inserted into the XML as it stands, so it must already be escaped. This is why the
// date terms write "&gt;=" and "&lt;".
std::string SearchRequest(const std::string& sql) {
  return "<?xml version=\"1.0\"?><D:searchrequest xmlns:D=\"DAV:\"><D:sql>" + sql + "</D:sql></D:searchrequest>";
}

// The doubled percent signs come out single, as SQL wildcards around the text: "ann" becomes LIKE
// '%ann%', a match anywhere in the property.
std::string Like(const char* property, const std::string& text) {
  return FormatString("AND \"%s\" LIKE '%%%s%%' ", property, SqlXmlLiteral(text).c_str());
}

// "X-Tag: blue" gives the property name x-tag and the value blue. Only the first colon divides, so
// a value may hold more of them; text without a colon adds no term.
std::string HeaderTerm(const std::string& header) {
  size_t colon = header.find(':');
  if (header.empty() || colon == std::string::npos) return {};
  std::string name = header.substr(0, colon), value = header.substr(colon + 1);
  TrimChars(name, " \r\n\t");
  TrimChars(value, " \r\n\t");
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return FormatString("AND \"urn:schemas:mailheader:%s\" LIKE '%%%s%%' ", SqlXmlName(name).c_str(),
                      SqlXmlLiteral(value).c_str());
}

std::string TextTerms(const GetMailInfosSnapshot& f) {
  std::string sql;
  if (!f.sender.empty()) sql += Like("urn:schemas:httpmail:from", f.sender);
  if (!f.to.empty()) sql += Like("urn:schemas:httpmail:to", f.to);
  if (!f.cc.empty()) sql += Like("urn:schemas:httpmail:cc", f.cc);
  // One text is tried against both properties. The parentheses keep the OR from loosening the AND
  // terms around it.
  if (!f.toOrCc.empty()) {
    std::string text = SqlXmlLiteral(f.toOrCc);
    sql += FormatString("AND (\"urn:schemas:httpmail:to\" LIKE '%%%s%%' OR \"urn:schemas:httpmail:cc\" LIKE '%%%s%%') ",
                        text.c_str(), text.c_str());
  }
  if (!f.subject.empty()) sql += Like("urn:schemas:httpmail:subject", f.subject);
  return sql + HeaderTerm(f.header);
}

// The start is inclusive and the end exclusive, so two ranges that meet at one date do not both
// list the same message. A bound outside its accepted limits is left out and that side stays open.
std::string DateTerms(const GetMailInfosSnapshot& f) {
  if (!(f.options & kDateRange)) return {};
  std::string sql;
  if (f.since > 0)
    sql += FormatString("AND \"urn:schemas:httpmail:datereceived\" &gt;= CAST(\"%s\" as \"dateTime.tz\") ",
                        FormatExchangeDate(f.since).c_str());
  if (f.before > 0 && f.before < 3000000)
    sql += FormatString("AND \"urn:schemas:httpmail:datereceived\" &lt; CAST(\"%s\" as \"dateTime.tz\") ",
                        FormatExchangeDate(f.before).c_str());
  return sql;
}

// Optional blanks and a sign, then digits; 0 when there are none.
long LeadingNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

bool MakeRangeFields(const std::string& range, frame::ComPtr<IHeaderCollection>* out) {
  frame::ComPtr<IHeaderItem> item;
  if (FAILED(frame::CreateCompanion(CLSID_HeaderCollection, IID_IHeaderCollection, out->put())) || !*out ||
      FAILED(frame::CreateCompanion(CLSID_HeaderItem, IID_IHeaderItem, item.put())) || !item)
    return false;
  item->put_HeaderKey(Bstr("Range").get());
  item->put_HeaderValue(Bstr(range).get());
  return SUCCEEDED((*out)->Add(item.get()));
}

// The texts as the server sent them; AddMailInfo turns them into numbers and bytes.
struct Listed {
  std::string href, read, size, entryId;
};

// The entry ID is required only when the query selected it; otherwise its absence would fail every
// message.
bool ReadListed(IXMLDOMNode* response, bool entryId, Listed* m, DomFault* fault) {
  return NodeText(response, "a:propstat/a:prop/a:href", &m->href, fault) &&
         NodeText(response, "a:propstat/a:prop/d:read", &m->read, fault) &&
         NodeText(response, "a:propstat/a:prop/e:x0e080003", &m->size, fault) &&
         (!entryId || NodeText(response, "a:propstat/a:prop/e:x0fff0102", &m->entryId, fault));
}

bool AddMailInfo(client::SessionState& state, const Listed& m, bool entryId) {
  frame::ComPtr<IMailInfo> info;
  if (FAILED(frame::CreateCompanion(CLSID_MailInfo, IID_IMailInfo, info.put())) || !info) return false;
  info->put_UIDL(Bstr(m.href).get());
  info->put_ChangeKey(Bstr(m.href).get());
  // The reported size is scaled by 1.4 and the fraction dropped: 1001 becomes 1401. Text without a
  // number gives 0.
  info->put_Size(static_cast<LONG>(static_cast<double>(LeadingNumber(m.size)) * 1.4));
  // Positions count from 1 and go on from what the list already holds: after three messages the
  // next gets 4. The index must therefore be set before the push below.
  info->put_Index(static_cast<LONG>(state.mailList.size()) + 1);
  // Text that does not start with a number of at least 1 counts as unread.
  info->put_Read(LeadingNumber(m.read) >= 1 ? VARIANT_TRUE : VARIANT_FALSE);
  if (entryId) {
    BYTE* bytes = nullptr;
    DWORD count = 0;
    VARIANT value;
    VariantInit(&value);
    // An ID that cannot be decoded leaves the variant empty and the message is still listed. The
    // pointer starts as null, so freeing it is harmless when nothing was decoded.
    if (Base64Decode(m.entryId.c_str(), &bytes, &count)) BytesToVariant(bytes, static_cast<LONG>(count), &value);
    std::free(bytes);
    info->put_PR_ENTRYID(value);
    VariantClear(&value);
  }
  state.mailList.push_back(std::move(info));
  return true;
}

}  // namespace

std::string MailListQuery(const GetMailInfosSnapshot& f, const std::string& folder) {
  std::string sql = "SELECT \"DAV:href\", \"DAV:displayname\", \"urn:schemas:httpmail:read\", ";
  sql += FormatString("\"%sx0e080003\" ", kPropTags);
  // The comma leads this column, so the SELECT list stays well formed with or without it.
  if (f.options & kEntryId) sql += FormatString(", \"%sx0fff0102\" ", kPropTags);
  sql += "FROM \"" + SqlXmlName(folder) + "\" WHERE \"DAV:ishidden\" = false AND \"DAV:isfolder\" = false ";
  if (f.options & kUnreadOnly) {
    sql += "AND \"urn:schemas:httpmail:read\" = false ";
  } else if (f.options & kReadOnly) {
    sql += "AND \"urn:schemas:httpmail:read\" = true ";
  }
  sql += TextTerms(f) + DateTerms(f);
  if (f.options & kOldestFirst) sql += "ORDER BY \"urn:schemas:httpmail:datereceived\" ASC ";
  return SearchRequest(sql);
}

// Grouping by isfolder can return more than one row; WebDavGetMailCount takes the first one with a
// good status.
std::string MailCountQuery(const std::string& folder) {
  return SearchRequest("SELECT  \"DAV:visiblecount\" FROM \"" + SqlXmlName(folder) + "\"  GROUP BY \"DAV:isfolder\" ");
}

// Positions from 1 become rows from 0: "1:10" gives "rows=0-9". An end that is no number, or lies
// before the start, leaves the window open: "11:*" gives "rows=10-". "1:*" covers everything and
// gives no range at all.
std::string RowsRange(const std::string& seqRange) {
  size_t colon = seqRange.find(':');
  if (colon == std::string::npos) return {};
  long first = LeadingNumber(seqRange.substr(0, colon));
  long last = LeadingNumber(seqRange.substr(colon + 1));
  long firstRow = first > 0 ? first - 1 : first;
  long lastRow = last - 1;
  if (lastRow >= 0 && lastRow >= firstRow) return FormatString("rows=%ld-%ld", firstRow, lastRow);
  return firstRow > 0 ? FormatString("rows=%ld-", firstRow) : std::string();
}

bool WebDavListMails(WebDavContext& dav, const GetMailInfosSnapshot& filter) {
  client::HttpSession& s = dav.session;
  std::string mailbox = WebDavBaseUrl(s.Server());
  std::string body = MailListQuery(filter, s.State().selectedFolderPath);
  std::string range = RowsRange(filter.seqRange);
  frame::ComPtr<IHeaderCollection> fields;
  if (!range.empty() && !MakeRangeFields(range, &fields)) return WebDavReadFailure(s, DomFault());
  WebDavCall call{mailbox, "SEARCH", "text/xml", &body};
  // A raw pointer, so the collection has to outlive the request. Without a range it is null and no
  // extra field is passed.
  call.extra = fields.get();
  std::string answer;
  if (!WebDavRequest(dav, call, &answer)) return false;
  WebDavAnswer read;
  DomFault fault;
  if (!read.Load(answer, &fault)) return WebDavReadFailure(s, fault);
  bool entryId = filter.options & kEntryId;
  for (const DomNode& response : read.Responses()) {
    Listed m;
    // A failure here ends the listing, but the messages added before it remain in the session's
    // list.
    if (!ReadListed(response.get(), entryId, &m, &fault)) return WebDavReadFailure(s, fault);
    if (!AddMailInfo(s.State(), m, entryId)) return WebDavReadFailure(s, DomFault());
  }
  return true;
}

bool WebDavGetMailCount(WebDavContext& dav, LONG* count) {
  client::HttpSession& s = dav.session;
  std::string mailbox = WebDavBaseUrl(s.Server());
  std::string body = MailCountQuery(s.State().selectedFolderPath), answer;
  if (!WebDavRequest(dav, {mailbox, "SEARCH", "text/xml", &body}, &answer)) return false;
  WebDavAnswer read;
  DomFault fault;
  if (read.Load(answer, &fault)) {
    for (const DomNode& response : read.Responses()) {
      std::string status, visible;
      if (!NodeText(response.get(), "a:propstat/a:status", &status, &fault)) return WebDavReadFailure(s, fault);
      // Rows whose status line does not contain 200 are passed over, as they carry no usable
      // count.
      if (status.find("200") == std::string::npos) continue;
      if (!NodeText(response.get(), "a:propstat/a:prop/a:visiblecount", &visible, &fault))
        return WebDavReadFailure(s, fault);
      *count = static_cast<LONG>(LeadingNumber(visible));
      return true;
    }
  } else if (fault.failed) {
    return WebDavReadFailure(s, fault);
  }
  // Reached when no row gave a count or the body was not a multistatus. The answer text itself
  // becomes the error description, and *count stays untouched.
  s.SetError("500", 0, answer, false);
  return false;
}

}  // namespace qp::exchange
