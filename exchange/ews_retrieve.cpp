/*
 * Fetches one message with a GetItem request and reduces the returned item to a single string,
 * either its decoded MIME content or a composed header block. The headerOnly flag must be the same
 * when the shape is built and when the answer is read, because the reader needs the properties
 * that shape asked for. EwsGetMail runs the whole exchange through EwsCall, while EwsItemToMail
 * starts from an item already received and shares the same reading step.
 */
#include "exchange/ews_retrieve.h"

#include <cstdlib>

#include "base/base64.h"
#include "base/format_string.h"
#include "client/mail_retrieve.h"
#include "exchange/com_text.h"
#include "exchange/ews_call.h"
#include "exchange/ews_header_block.h"
#include "exchange/ews_namespaces.h"
#include "exchange/http_event_pump.h"
#include "exchange/xml_escape.h"

namespace qp::exchange {
namespace {

constexpr char kRetrieveFault[] = "Invalid XML Parser error";

// The decoded text of the item's t:MimeContent (required).
bool MimeBytes(IXMLDOMNode* item, std::string* bytes, DomFault* fault) {
  std::string text;
  if (!NodeText(item, "t:MimeContent", &text, fault)) return false;
  BYTE* decoded = nullptr;
  DWORD count = 0;
  bytes->clear();
  // Text that does not decode leaves the bytes empty and is still a success; only a failed
  // NodeText returns false.
  if (Base64Decode(text.c_str(), &decoded, &count)) {
    bytes->assign(reinterpret_cast<char*>(decoded), count);
    // The decoder hands over a malloc buffer, so it is freed here once copied.
    std::free(decoded);
  }
  return true;
}

// A missing node the mode needs is a fault like a failed DOM call.
bool ItemData(IXMLDOMNode* item, bool headerOnly, std::string* data, DomFault* fault) {
  bool read = headerOnly ? ComposeEwsHeaderBlock(item, data, fault) : MimeBytes(item, data, fault);
  if (!read) fault->failed = true;
  return read;
}

}  // namespace

std::string GetItemShape(bool headerOnly) {
  if (!headerOnly)
    return "<ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:IncludeMimeContent>true</t:IncludeMimeContent>"
           "</ItemShape>";
  return "<ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:IncludeMimeContent>false</t:IncludeMimeContent>"
         "<t:AdditionalProperties><t:FieldURI FieldURI=\"item:DateTimeCreated\" /><t:FieldURI "
         "FieldURI=\"item:InternetMessageHeaders\" /><t:FieldURI FieldURI=\"item:Subject\" /><t:FieldURI "
         "FieldURI=\"item:HasAttachments\" /><t:FieldURI FieldURI=\"message:InternetMessageId\" /><t:FieldURI "
         "FieldURI=\"message:From\" /><t:FieldURI FieldURI=\"message:ToRecipients\" /><t:FieldURI "
         "FieldURI=\"message:CcRecipients\" /></t:AdditionalProperties></ItemShape>";
}

std::string GetItemStart() {
  return FormatString("<GetItem xmlns=\"%s\" xmlns:t=\"%s\">", kEwsMessagesNamespace, kEwsTypesNamespace);
}

bool EwsGetMail(client::HttpSession& session, IMailInfo* info, bool headerOnly, std::string* data) {
  Bstr id, changeKey;
  info->get_UIDL(id.put());
  info->get_ChangeKey(changeKey.put());
  EwsCall call(session);
  if (!call.Header()) return false;
  // A header request is sent without the download flag that would keep its answer out of the
  // transcript, so recording by size is asked for separately.
  if (headerOnly) call.RecordAnswerBySize();
  std::string body = call.Head() + GetItemStart() + GetItemShape(headerOnly) + "<ItemIds><t:ItemId Id=\"" +
                     XmlEscape(id.Utf8()) + "\" ChangeKey=\"" + XmlEscape(changeKey.Utf8()) +
                     "\" /></ItemIds></GetItem>" + kEwsBodyEnd;
  if (!call.Send(body, headerOnly ? 0 : kHttpDownload, "GetItem", kRetrieveFault, info)) return false;
  DomFault dom;
  DomNode item = call.Select("GetItem", "m:Items/*", &dom);
  if (dom.failed) return call.Fault(dom, kRetrieveFault);
  // An answer without an item is told apart from a DOM failure: it becomes the 500 record, not an
  // XML fault.
  if (!item) {
    session.SetError(nullptr, 0, "500 No message object found", false);
    return false;
  }
  std::string bytes;
  if (!ItemData(item.get(), headerOnly, &bytes, &dom)) return call.Fault(dom, kRetrieveFault);
  // The header block's length is not the message's size, so Size is left alone for it.
  if (!headerOnly) info->put_Size(static_cast<LONG>(bytes.size()));
  *data = std::move(bytes);
  return true;
}

bool EwsItemToMail(client::HttpSession& session, bool headerOnly, IXMLDOMNode* item, frame::ComPtr<IMail>* mail,
                   DomFault* fault) {
  std::string bytes;
  if (!ItemData(item, headerOnly, &bytes, fault)) return false;
  mail->Reset();
  // Empty content is a success with a null Mail, so callers must test the pointer as well as the
  // result.
  if (!headerOnly && bytes.empty()) return true;
  return client::MakeMail(session, std::move(bytes), false, mail);
}

}  // namespace qp::exchange
