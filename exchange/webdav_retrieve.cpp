/*
 * Fetches one message by the href held as its UIDL, whole with GET or as a header block with
 * PROPFIND. For headers the stored block of the first response is preferred, and a block is
 * composed from single properties when that one is missing or empty. The properties named in
 * HeaderPropfindBody and those read in ComposeWebDavHeaderBlock belong together, although the
 * prefixes differ between the request and the reading. The caller's *data is written as the last
 * step before success.
 */
#include "exchange/webdav_retrieve.h"

#include <cstdlib>
#include <vector>

#include "base/header_addresses.h"
#include "base/header_words.h"
#include "base/string_helpers.h"
#include "client/reply_lines.h"
#include "exchange/com_text.h"
#include "exchange/ews_header_block.h"
#include "exchange/exchange_text.h"
#include "exchange/http_event_pump.h"
#include "exchange/webdav_answer.h"

namespace qp::exchange {
namespace {

constexpr char kPropTags[] = "http://schemas.microsoft.com/mapi/proptag/";
constexpr char kBlanks[] = " \r\n\t";
constexpr UINT kUtf8 = 65001;

// The trimmed text of an optional property; empty when it is missing.
std::string Property(IXMLDOMNode* response, const char* name, DomFault* fault) {
  std::string text;
  // A failed DOM call gives an empty text just as a missing property does; fault tells the two
  // apart, and HeaderOnly tests it once after the block is built.
  if (!NodeText(response, std::string("a:propstat/a:prop/") + name, &text, fault)) return {};
  TrimChars(text, kBlanks);
  return text;
}

std::string Mailbox(const std::string& text) {
  std::string name, address;
  client::ParseNameAddress(text.c_str(), name, address, kUtf8);
  return FormatNameAddress(name, address);
}

// "To: a,\r\n\tb\r\n" of the list; empty when no address is left.
std::string AddressLine(const char* field, const std::string& text) {
  if (text.empty()) return {};
  std::vector<std::string> list;
  SplitAddressList(text.c_str(), list);
  std::string joined;
  // Each entry gets a separator, and the trim below takes off the last one: "a" and "b" give
  // "a,\r\n\tb,\r\n\t", then "a,\r\n\tb". A list of nothing but separators trims to empty, and the
  // field is left out.
  for (const std::string& one : list) joined += Mailbox(one) + ",\r\n\t";
  TrimChars(joined, ", \r\n\t");
  return joined.empty() ? std::string() : std::string(field) + ": " + joined + "\r\n";
}

bool HeaderOnly(WebDavContext& dav, const std::string& href, std::string* data) {
  client::HttpSession& s = dav.session;
  std::string body = HeaderPropfindBody(), answer;
  // The flag makes the sender record the XML answer by its size. It is cleared before the result
  // is tested, so a failed request does not leave it on for the next one.
  dav.headerOnly = true;
  bool sent = WebDavRequest(dav, {href, "PROPFIND", "text/xml", &body}, &answer);
  dav.headerOnly = false;
  if (!sent) return false;
  WebDavAnswer read;
  DomFault fault;
  // An answer that parses but holds no response counts as a read failure too, which also keeps the
  // index 0 below valid.
  if (!read.Load(answer, &fault) || read.Responses().empty()) return WebDavReadFailure(s, fault);
  IXMLDOMNode* response = read.Responses()[0].get();
  std::string block;
  if (NodeText(response, "a:propstat/a:prop/d:x007d001e", &block, &fault) && !block.empty()) {
    // The header block as the server stored it; the XML reader gave its
    // line ends as LF alone.
    ReplaceString(block, "\r\n", "\n", true);
    // The step to LF alone comes first; without it a CR LF already in the block would become CR CR
    // LF here.
    ReplaceString(block, "\n", "\r\n", true);
  } else {
    block = ComposeWebDavHeaderBlock(response, &fault);
  }
  // One test covers both branches: a DOM failure while reading the stored block or while composing
  // one discards the block.
  if (fault.failed) return WebDavReadFailure(s, fault);
  *data = std::move(block);
  return true;
}

bool Whole(WebDavContext& dav, IMailInfo* info, const std::string& href, std::string* data) {
  dav.headerOnly = false;
  WebDavCall call{href, "GET"};
  // With this flag and info the sender takes the expected total for its progress from info's Size,
  // and it records the answer by length instead of content.
  call.flags = kHttpDownload;
  call.info = info;
  std::string answer;
  if (!WebDavRequest(dav, call, &answer)) return false;
  // The count of bytes received replaces the size that served as the progress total, so this must
  // come after the request has ended.
  info->put_Size(static_cast<LONG>(answer.size()));
  *data = std::move(answer);
  return true;
}

}  // namespace

std::string HeaderPropfindBody() {
  std::string body = std::string("<?xml version=\"1.0\"?><a:propfind xmlns:a=\"DAV:\" ") +
                     "xmlns:h=\"urn:schemas:mailheader:\" xmlns:m=\"urn:schemas:httpmail:\" xmlns:p=\"" + kPropTags +
                     "\">";
  // A line added to ComposeWebDavHeaderBlock needs its property named here as well, or the answer
  // will not carry it.
  for (const char* p : {"p:x007d001e", "p:x0040001e", "p:x1035001f", "m:from", "m:to", "m:cc", "m:subject",
                        "m:priority", "m:importance", "m:content-media-type", "m:date", "m:hasattachment",
                        "m:thread-topic"})
    body += std::string("<a:prop><") + p + "/></a:prop>";
  return body + "</a:propfind>";
}

std::string ComposeWebDavHeaderBlock(IXMLDOMNode* response, DomFault* fault) {
  std::string block = "MIME-Version: 1.0\r\n";
  std::string id = Property(response, "d:x1035001f", fault);
  if (!id.empty()) block += "Message-ID: " + id + "\r\n";
  std::string from = Property(response, "e:from", fault);
  if (!from.empty()) block += "From: " + Mailbox(from) + "\r\n";
  block += AddressLine("To", Property(response, "e:to", fault));
  block += AddressLine("Cc", Property(response, "e:cc", fault));
  std::string subject = Property(response, "e:subject", fault);
  block += "Subject: " + (subject.empty() ? std::string() : EncodeHeaderWord(subject.c_str(), "utf-8")) + "\r\n";
  std::string date = Property(response, "e:date", fault);
  // At least 19 characters are needed, the length of "yyyy-mm-ddThh:mm:ss"; a shorter or missing
  // date gives no date line.
  if (date.size() > 18) block += EwsDateLine(date);
  std::string attached = Property(response, "e:hasattachment", fault);
  // A missing property is an empty text, which strtol reads as 0 and so selects Alternative; "1"
  // selects Mixed.
  block += std::strtol(attached.c_str(), nullptr, 10) > 0 ? "Content-Type: Multiple/Mixed\r\n"
                                                           : "Content-Type: Multiple/Alternative\r\n";
  return block;
}

bool WebDavGetMail(WebDavContext& dav, IMailInfo* info, bool headerOnly, std::string* data) {
  Bstr href;
  info->get_UIDL(href.put());
  return headerOnly ? HeaderOnly(dav, href.Utf8(), data) : Whole(dav, info, href.Utf8(), data);
}

}  // namespace qp::exchange
