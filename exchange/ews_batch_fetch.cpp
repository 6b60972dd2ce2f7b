/*
 * Cuts the session's mail list into slices, sends one GetItem for each and turns the messages
 * answered into Mails. One EwsCall serves all slices: its header is built once, and every Send
 * loads a new answer, so ReadBatch must read a slice before the next is sent. The Mails gather in
 * a local list that reaches the caller after the last slice has succeeded.
 */
#include "exchange/ews_batch_fetch.h"

#include <algorithm>

#include "exchange/com_text.h"
#include "exchange/ews_call.h"
#include "exchange/ews_retrieve.h"
#include "exchange/xml_escape.h"

namespace qp::exchange {
namespace {

constexpr char kFetchFault[] = "Invalid XML Parser error";

std::string ItemIds(const client::MailInfoList& list, size_t first, size_t last) {
  std::string ids;
  for (size_t i = first; i < last; ++i) {
    Bstr id, changeKey;
    list[i]->get_UIDL(id.put());
    list[i]->get_ChangeKey(changeKey.put());
    ids += "<t:ItemId Id=\"" + XmlEscape(id.Utf8()) + "\" ChangeKey=\"" + XmlEscape(changeKey.Utf8()) + "\" />\r\n";
  }
  return ids;
}

// The Mails of every t:Message of the answer's response messages.
bool ReadBatch(client::HttpSession& session, EwsCall& call, bool headerOnly, client::MailList* mails) {
  const EwsAnswer& answer = call.Answer();
  frame::ComPtr<IXMLDOMNodeList> list;
  DomFault dom;
  std::string path = EwsResponsePath("GetItem", "m:Items/t:Message", answer.root);
  if (dom.Fail(answer.doc->selectNodes(Bstr(path).get(), list.put()))) return call.Fault(dom, kFetchFault);
  LONG length = 0;
  if (list && dom.Fail(list->get_length(&length))) return call.Fault(dom, kFetchFault);
  for (LONG i = 0; i < length; ++i) {
    DomNode node;
    frame::ComPtr<IMail> mail;
    if (dom.Fail(list->get_item(i, node.put())) || !node) return call.Fault(dom, kFetchFault);
    // False with no DOM fault ends the fetch with nothing recorded here; true with a null mail
    // skips just this item.
    if (!EwsItemToMail(session, headerOnly, node.get(), &mail, &dom))
      return dom.failed ? call.Fault(dom, kFetchFault) : false;
    if (mail) mails->push_back(std::move(mail));
  }
  return true;
}

}  // namespace

bool EwsFetchMails(client::HttpSession& session, bool headerOnly, client::MailList* mails) {
  const client::MailInfoList& list = session.State().mailList;
  client::MailList collected;
  EwsCall call(session);
  if (!call.Header()) return false;
  call.RecordAnswerBySize();
  // Without this, the error code of one vanished message would make Send fail and lose the other
  // items of its slice.
  call.AcceptErrorCodes();
  std::string head = call.Head() + GetItemStart() + GetItemShape(headerOnly);
  for (size_t first = 0; first < list.size(); first += kEwsFetchBatch) {
    // 45 mails give the slices 0 to 19, 20 to 39 and 40 to 44; an empty list sends no request and
    // yields an empty result.
    size_t last = std::min(list.size(), first + kEwsFetchBatch);
    std::string body = head + "<ItemIds>" + ItemIds(list, first, last) + "</ItemIds></GetItem>" + kEwsBodyEnd;
    if (!call.Send(body, 0, "GetItem", kFetchFault) || !ReadBatch(session, call, headerOnly, &collected)) return false;
  }
  *mails = std::move(collected);
  return true;
}

}  // namespace qp::exchange
