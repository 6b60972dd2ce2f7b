/*
 * Changes messages on an Exchange server, one SOAP request per operation. Each public function
 * builds its operation's XML element and hands it to Change, which wraps it in the envelope, sends
 * it and reports whether the server accepted it. Move, delete and mark-as-read then update the
 * local IMailInfo, in that order, so a failed request leaves it as it was. Delete and mark-as-read
 * first check that local state and send nothing if it already matches.
 */
#include "exchange/ews_item_changes.h"

#include <cstdlib>
#include <string>

#include "base/base64.h"
#include "base/format_string.h"
#include "exchange/com_text.h"
#include "exchange/ews_call.h"
#include "exchange/ews_namespaces.h"
#include "exchange/http_event_pump.h"
#include "exchange/xml_escape.h"

namespace qp::exchange {
namespace {

constexpr char kChangeFault[] = "Invalid XML Parser error";

// Reads a string property through its getter and returns it XML-escaped, so callers can place the
// ids in attributes as they are.
template <class Object>
std::string TextOf(Object* object, HRESULT (STDMETHODCALLTYPE Object::*get)(BSTR*)) {
  Bstr text;
  (object->*get)(text.put());
  return XmlEscape(text.Utf8());
}

// One request of operation whose body is element; true on NoError.
bool Change(client::HttpSession& session, const char* operation, const std::string& element, int flags = 0,
            const char* end = kEwsBodyEnd) {
  // Each change gets its own EwsCall, and nothing is sent if its header can't be made.
  EwsCall call(session);
  return call.Header() && call.Send(call.Head() + element + end, flags, operation, kChangeFault);
}

// The encoder's buffer is copied into a string before it is freed; a null buffer gives an empty
// string. The size is passed as an int, so message must not exceed INT_MAX bytes.
std::string Base64Of(std::string_view message) {
  char* text = nullptr;
  int length = Base64Encode(reinterpret_cast<const BYTE*>(message.data()), static_cast<int>(message.size()), &text,
                            false, 0, "");
  std::string out(text ? text : "", text ? static_cast<size_t>(length) : 0);
  std::free(text);
  return out;
}

// Both operations have the same content, so verb alone tells them apart, as opening and closing
// tag. The target folder is named by its UID, the message by its UIDL.
std::string CopyOrMove(const char* verb, IMailInfo* info, IImap4Folder* folder) {
  return FormatString("<%s xmlns=\"%s\">", verb, kEwsMessagesNamespace) + "<ToFolderId><t:FolderId Id=\"" +
         TextOf(folder, &IImap4Folder::get_UID) + "\"/></ToFolderId><ItemIds><t:ItemId Id=\"" +
         TextOf(info, &IMailInfo::get_UIDL) + "\" /></ItemIds>" + FormatString("</%s>", verb);
}

}  // namespace

// field and value go in as they are and must already be well-formed XML; only the ids are escaped
// here. The change key tells the server which version of the item the change is based on.
std::string SetItemFieldElement(IMailInfo* info, const char* field, const std::string& value) {
  return FormatString("<UpdateItem MessageDisposition=\"SaveOnly\" ConflictResolution=\"AutoResolve\"  xmlns=\"%s\"> ",
                      kEwsMessagesNamespace) +
         "<ItemChanges><t:ItemChange><t:ItemId Id=\"" + TextOf(info, &IMailInfo::get_UIDL) + "\" ChangeKey=\"" +
         TextOf(info, &IMailInfo::get_ChangeKey) + "\" /><t:Updates><t:SetItemField>" + field + "<t:Message>" + value +
         "</t:Message></t:SetItemField></t:Updates></t:ItemChange></ItemChanges></UpdateItem>";
}

bool EwsAppend(client::HttpSession& session, IImap4Folder* folder, std::string_view message) {
  std::string element =
      FormatString("<CreateItem MessageDisposition=\"SaveOnly\" xmlns=\"%s\" >\r\n", kEwsMessagesNamespace) +
      "<SavedItemFolderId>\r\n<t:FolderId Id=\"" + TextOf(folder, &IImap4Folder::get_UID) +
      "\" /></SavedItemFolderId>\r\n<Items>\r\n<t:Message>\r\n<t:MimeContent CharacterSet=\"utf-8\" >\r\n" +
      Base64Of(message) + "</t:MimeContent>\r\n</t:Message>\r\n</Items>\r\n</CreateItem>\r\n";
  return Change(session, "CreateItem", element, kHttpUpload, "</s:Body>\r\n</s:Envelope>\r\n");
}

// info isn't changed, since the original message stays where it is.
bool EwsCopy(client::HttpSession& session, IMailInfo* info, IImap4Folder* folder) {
  return Change(session, "CopyItem", CopyOrMove("CopyItem", info, folder));
}

bool EwsMove(client::HttpSession& session, IMailInfo* info, IImap4Folder* folder) {
  if (!Change(session, "MoveItem", CopyOrMove("MoveItem", info, folder))) return false;
  // The item has left its old folder, so info is marked deleted. A later EwsDelete with the same
  // info then returns true without a request.
  info->put_Deleted(VARIANT_TRUE);
  return true;
}

bool EwsDelete(client::HttpSession& session, IMailInfo* info) {
  VARIANT_BOOL deleted = VARIANT_FALSE;
  info->get_Deleted(&deleted);
  // A message already marked deleted counts as success.
  if (deleted == VARIANT_TRUE) return true;
  std::string element =
      FormatString("<DeleteItem DeleteType=\"HardDelete\" xmlns=\"%s\">", kEwsMessagesNamespace) +
      "<ItemIds><t:ItemId Id=\"" + TextOf(info, &IMailInfo::get_UIDL) + "\"/></ItemIds></DeleteItem>";
  if (!Change(session, "DeleteItem", element)) return false;
  info->put_Deleted(VARIANT_TRUE);
  return true;
}

bool EwsMarkAsRead(client::HttpSession& session, IMailInfo* info, VARIANT_BOOL read) {
  VARIANT_BOOL current = VARIANT_FALSE;
  info->get_Read(&current);
  // Compares the 16-bit patterns: VARIANT_TRUE is 0xFFFF, so a value of 1 counts as different from
  // it.
  if (static_cast<uint16_t>(current) == static_cast<uint16_t>(read)) return true;
  // Only VARIANT_TRUE itself sends "true"; other values, 1 included, send "false".
  std::string value = read == VARIANT_TRUE ? "<t:IsRead>true</t:IsRead>" : "<t:IsRead>false</t:IsRead>";
  if (!Change(session, "UpdateItem", SetItemFieldElement(info, "<t:FieldURI FieldURI=\"message:IsRead\"/>", value)))
    return false;
  info->put_Read(read);
  return true;
}

}  // namespace qp::exchange
