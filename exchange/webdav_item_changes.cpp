/*
 * Sends one request per message change and decides from both the request's result and the answer
 * body whether it took effect. Change is the path they all share: WebDavRequest must succeed
 * first, then AnswerOk looks for failures inside a multistatus body. Copy and move also share
 * Place, which picks the target URL. The caller keeps the WebDavItemNames between calls, since its
 * counter helps to tell apart names made close together. Local MailInfo marks are set only after
 * the change has succeeded.
 */
#include "exchange/webdav_item_changes.h"

#include <cstdlib>

#include "base/format_string.h"
#include "base/identifiers.h"
#include "exchange/com_text.h"
#include "exchange/http_event_pump.h"
#include "exchange/webdav_answer.h"
#include "exchange/webdav_url.h"

namespace qp::exchange {
namespace {

constexpr LONG kLastCounter = 90;

// The object must not be null, as it is used unchecked; a failed getter gives empty text.
template <class Object>
std::string TextOf(Object* object, HRESULT (STDMETHODCALLTYPE Object::*get)(BSTR*)) {
  Bstr text;
  if (FAILED((object->*get)(text.put()))) return {};
  return text.Utf8();
}

// "HTTP/1.1 423 Locked": a status outside 200-299 fails the change with
// that code and reason, as the sender reports a status of its own.
bool StatusLineOk(client::HttpSession& s, const std::string& line) {
  // In "HTTP/1.1 423 Locked" the code starts after the first blank. strtol reads 423 and stops at
  // the next blank, and what follows it, "Locked", is the reason.
  size_t blank = line.find(' ');
  const char* code = blank == std::string::npos ? "" : line.c_str() + blank + 1;
  char* end = nullptr;
  long status = std::strtol(code, &end, 10);
  if (status >= 200 && status <= 299) return true;
  std::string reason = end && *end == ' ' ? end + 1 : "";
  // A line without a usable number gives 0, which is no success either; it is reported under code
  // 500.
  if (status <= 0) status = 500;
  std::string text = FormatString("%ld %s\r\n", status, reason.empty() ? "500 Unknown Error" : reason.c_str());
  s.SetError(std::to_string(status).c_str(), 0, text, true);
  return false;
}

// Checks the statuses in order and stops at the first bad one, whose error then stands in the
// session. No matching node means nothing was reported as failed, so the result is true.
bool StatusesOk(client::HttpSession& s, IXMLDOMNode* response, const char* path, DomFault* fault) {
  frame::ComPtr<IXMLDOMNodeList> list;
  if (fault->Fail(response->selectNodes(Bstr(path).get(), list.put()))) return WebDavReadFailure(s, *fault);
  LONG length = 0;
  if (list && fault->Fail(list->get_length(&length))) return WebDavReadFailure(s, *fault);
  for (LONG i = 0; i < length; ++i) {
    DomNode node;
    Bstr text;
    if (fault->Fail(list->get_item(i, node.put())) || !node || fault->Fail(node->get_text(text.put())))
      return WebDavReadFailure(s, *fault);
    if (!StatusLineOk(s, text.Utf8())) return false;
  }
  return true;
}

// Each response's own status and those of its property groups.
bool ResponsesOk(client::HttpSession& s, const WebDavAnswer& read, DomFault* fault) {
  for (const DomNode& response : read.Responses())
    if (!StatusesOk(s, response.get(), "a:status", fault) || !StatusesOk(s, response.get(), "a:propstat/a:status", fault))
      return false;
  return true;
}

// A 2xx answer may still be a multistatus that reports the change failed;
// where a multistatus is the answer (multistatus set), anything else that
// is not empty is no answer either.
bool AnswerOk(client::HttpSession& s, const std::string& answer, bool multistatus) {
  // With no body the successful request stands by itself, even where a multistatus is expected.
  if (answer.empty()) return true;
  WebDavAnswer read;
  DomFault fault;
  if (read.Load(answer, &fault)) return ResponsesOk(s, read, &fault);
  // Load can return false without a fault. Such a body is ignored for a plain change, but fails
  // one that needs a multistatus; a real fault fails both.
  return multistatus || fault.failed ? WebDavReadFailure(s, fault) : true;
}

bool Change(WebDavContext& dav, const WebDavCall& call, bool multistatus = false) {
  std::string answer;
  return WebDavRequest(dav, call, &answer) && AnswerOk(dav.session, answer, multistatus);
}

// The message's href is the request URL and the new item URL its destination. The name is taken
// before the request, so a failed attempt uses one up too.
bool Place(WebDavContext& dav, WebDavItemNames& names, const char* verb, IMailInfo* info, IImap4Folder* folder) {
  std::string target = NewItemUrl(folder, names);
  std::string href = TextOf(info, &IMailInfo::get_UIDL);
  WebDavCall call{href, verb, "text/xml"};
  // The call keeps a pointer to this local string, so the request has to finish before the
  // function returns.
  call.destination = &target;
  return Change(dav, call);
}

}  // namespace

// The name uses the counter before it advances, so the values 0 to 90 are used in turn, 91 in all.
std::string WebDavItemNames::Next() {
  std::string name = MakeTimeStampId(counter) + ".EML";
  counter = counter + 1 > kLastCounter ? 0 : counter + 1;
  return name;
}

std::string NewItemUrl(IImap4Folder* folder, WebDavItemNames& names) {
  std::string name = names.Next();
  return TrimSlashes(TextOf(folder, &IImap4Folder::get_UID)) + "/" + name;
}

std::string ReadUpdateBody(VARIANT_BOOL read) {
  return std::string("<?xml version=\"1.0\"?><d:propertyupdate xmlns:d=\"DAV:\" xmlns:m=\"urn:schemas:httpmail:\" >") +
         "<d:set><d:prop>" + (read == VARIANT_TRUE ? "<m:read>1</m:read>" : "<m:read>0</m:read>") +
         "</d:prop></d:set></d:propertyupdate>";
}

bool WebDavAppend(WebDavContext& dav, WebDavItemNames& names, IImap4Folder* folder, std::string_view message) {
  // The view is copied into a string because the call takes its body by pointer to one.
  std::string url = NewItemUrl(folder, names), body(message);
  WebDavCall call{url, "PUT", "message/rfc822", &body};
  call.flags = kHttpUpload;
  return Change(dav, call);
}

bool WebDavCopy(WebDavContext& dav, WebDavItemNames& names, IMailInfo* info, IImap4Folder* folder) {
  return Place(dav, names, "COPY", info, folder);
}

bool WebDavMove(WebDavContext& dav, WebDavItemNames& names, IMailInfo* info, IImap4Folder* folder) {
  if (!Place(dav, names, "MOVE", info, folder)) return false;
  // Set only after the server's consent, so a failed move leaves the MailInfo usable at its old
  // href.
  info->put_Deleted(VARIANT_TRUE);
  return true;
}

// Leaves the MailInfo unmarked on success, unlike WebDavMove.
bool WebDavDelete(WebDavContext& dav, IMailInfo* info) {
  std::string href = TextOf(info, &IMailInfo::get_UIDL);
  return Change(dav, {href, "DELETE", "text/xml"});
}

bool WebDavMarkAsRead(WebDavContext& dav, IMailInfo* info, VARIANT_BOOL read) {
  std::string href = TextOf(info, &IMailInfo::get_UIDL), body = ReadUpdateBody(read);
  // The result of a property change is reported inside a multistatus, so a body of another kind is
  // not accepted as success here.
  if (!Change(dav, {href, "PROPPATCH", "text/xml", &body}, true)) return false;
  // The MailInfo follows what was sent: only VARIANT_TRUE marks it read.
  info->put_Read(read == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE);
  return true;
}

}  // namespace qp::exchange
