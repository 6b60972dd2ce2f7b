/*
 * Reads and writes a single property of one message and keeps the MailInfo in step. The getters go
 * through ReadProperty, which sends a GetItem and hands back the message node; the setters go
 * through SetField, which sends an UpdateItem. In both directions the MailInfo is touched after
 * the server has answered without failure, so a failed request leaves its categories and flag as
 * they were.
 */
#include "exchange/ews_categories.h"

#include <string>
#include <vector>

#include "base/format_string.h"
#include "base/string_convert.h"
#include "exchange/com_text.h"
#include "exchange/ews_call.h"
#include "exchange/ews_item_changes.h"
#include "exchange/ews_namespaces.h"
#include "exchange/ews_retrieve.h"
#include "exchange/xml_escape.h"
#include "frame/companion.h"

namespace qp::exchange {
namespace {

constexpr char kCategoryFault[] = "Invalid XML Parser error";

std::string ItemIdOf(IMailInfo* info) {
  Bstr id, changeKey;
  info->get_UIDL(id.put());
  info->get_ChangeKey(changeKey.put());
  return "<t:ItemId Id=\"" + XmlEscape(id.Utf8()) + "\" ChangeKey=\"" + XmlEscape(changeKey.Utf8()) + "\" />";
}

// GetItem of one property; item is the answer's message (or post item),
// null when it has none.
bool ReadProperty(IMailInfo* info, bool exchange2013, const char* property, EwsCall& call, DomNode* item) {
  // IdOnly plus one additional property keeps the answer small: neither the body nor the MIME
  // content travels.
  std::string element = GetItemStart() +
                        "<ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:IncludeMimeContent>false"
                        "</t:IncludeMimeContent><t:AdditionalProperties>" +
                        FormatString("<t:FieldURI FieldURI=\"%s\" />", property) +
                        "</t:AdditionalProperties></ItemShape><ItemIds>" + ItemIdOf(info) + "</ItemIds></GetItem>";
  if (!call.Header(exchange2013) || !call.Send(call.Head() + element + kEwsBodyEnd, 0, "GetItem", kCategoryFault, info))
    return false;
  DomFault dom;
  *item = call.Select("GetItem", "m:Items/t:Message", &dom);
  // The second lookup runs just when the first found nothing and raised no fault, so a DOM failure
  // isn't hidden by a later success.
  if (!*item && !dom.failed) *item = call.Select("GetItem", "m:Items/t:PostItem", &dom);
  // An answer with neither kind of item is still a success with a null *item, which callers have
  // to test for.
  return !dom.failed || call.Fault(dom, kCategoryFault);
}

bool SetField(client::HttpSession& session, IMailInfo* info, bool exchange2013, const char* field,
              const std::string& value) {
  EwsCall call(session);
  return call.Header(exchange2013) &&
         call.Send(call.Head() + SetItemFieldElement(info, field, value) + kEwsBodyEnd, 0, "UpdateItem",
                   kCategoryFault);
}

frame::ComPtr<ICategoryCollection> NewCollection() {
  frame::ComPtr<ICategoryCollection> collection;
  frame::CreateCompanion(CLSID_CategoryCollection, IID_ICategoryCollection, collection.put());
  return collection;
}

// Null when the MailInfo hands out no collection; callers then skip the local update.
frame::ComPtr<ICategoryCollection> CategoriesOf(IMailInfo* info) {
  frame::ComPtr<ICategoryCollection> categories;
  info->get_Categories(categories.put());
  return categories;
}

// Every t:Categories/t:String of item into both collections.
bool AddCategories(IXMLDOMNode* item, ICategoryCollection* out, ICategoryCollection* own, DomFault* dom) {
  frame::ComPtr<IXMLDOMNodeList> list;
  if (dom->Fail(item->selectNodes(Bstr("t:Categories/t:String").get(), list.put()))) return false;
  LONG length = 0;
  if (list && dom->Fail(list->get_length(&length))) return false;
  for (LONG i = 0; i < length; ++i) {
    DomNode node;
    Bstr text;
    // A null node returns false with no fault in dom; the caller still reports it, with the
    // description left empty.
    if (dom->Fail(list->get_item(i, node.put())) || !node || dom->Fail(node->get_text(text.put()))) return false;
    frame::ComPtr<ICategory> category;
    if (FAILED(frame::CreateCompanion(CLSID_Category, IID_ICategory, category.put())) || !category) return false;
    category->put_Name(text.get());
    // The same ICategory object goes into both collections. Either may be null, as when the
    // companion object could not be created.
    if (out) out->Add(category.get());
    if (own) own->Add(category.get());
  }
  return true;
}

}  // namespace

bool EwsGetCategories(client::HttpSession& session, IMailInfo* info, ICategoryCollection** out) {
  frame::ComPtr<ICategoryCollection> result = NewCollection();
  // Handed out before the request so that the caller gets a collection even if the request fails.
  // The caller owns this reference, while result keeps another for the filling below.
  if (result) *out = frame::ComPtr<ICategoryCollection>::Share(result.get()).detach();
  EwsCall call(session);
  DomNode item;
  if (!ReadProperty(info, false, "item:Categories", call, &item)) return false;
  // No item in the answer leaves the caller's collection empty and the MailInfo's own categories
  // unchanged.
  if (!item) return true;
  frame::ComPtr<ICategoryCollection> own = CategoriesOf(info);
  // Emptied first because AddCategories only appends; otherwise a second read would list each
  // category twice.
  if (own) own->Clear();
  DomFault dom;
  return AddCategories(item.get(), result.get(), own.get(), &dom) || call.Fault(dom, kCategoryFault);
}

bool EwsGetFollowUpFlag(client::HttpSession& session, IMailInfo* info, BSTR* out) {
  EwsCall call(session);
  DomNode item;
  // The flag property belongs to the Exchange 2013 schema, so the header has to request that
  // version; categories manage with the older one.
  if (!ReadProperty(info, true, "item:Flag", call, &item)) return false;
  DomFault dom;
  std::string status;
  // A missing item or status without a DOM fault returns true and leaves *out untouched; a DOM
  // fault is reported and returns false.
  if (!item || !NodeText(item.get(), "t:Flag/t:FlagStatus", &status, &dom)) return !dom.failed || call.Fault(dom, kCategoryFault);
  // Stored first and then read back, so *out is the MailInfo's own rendering of the status.
  info->put_FollowUpFlag(Bstr(status).get());
  return SUCCEEDED(info->get_FollowUpFlag(out));
}

bool EwsSetCategories(client::HttpSession& session, IMailInfo* info, ICategoryCollection* categories) {
  LONG length = 0;
  categories->get_Length(&length);
  // Holds references to the categories across the Clear below. The caller may pass the MailInfo's
  // own collection, which would be empty by the time it is refilled.
  std::vector<frame::ComPtr<ICategory>> given;
  std::string value = "<t:Categories>";
  for (LONG i = 0; i < length; ++i) {
    frame::ComPtr<ICategory> category;
    Bstr name;
    // An entry that can't be fetched is left out of the request and of the local copy alike, so
    // the two agree.
    if (FAILED(categories->Item(i, category.put())) || !category) continue;
    category->get_Name(name.put());
    value += "<t:String>" + XmlEscape(name.Utf8()) + "</t:String>";
    given.push_back(std::move(category));
  }
  value += "</t:Categories>";
  if (!SetField(session, info, false, "<t:FieldURI FieldURI=\"item:Categories\"/>", value)) return false;
  frame::ComPtr<ICategoryCollection> own = CategoriesOf(info);
  if (!own) return true;
  own->Clear();
  for (const frame::ComPtr<ICategory>& category : given) own->Add(category.get());
  return true;
}

bool EwsSetFollowUpFlag(client::HttpSession& session, IMailInfo* info, BSTR status) {
  std::string sent = status ? BstrToString(status, 65001) : std::string();
  // The protocol's status names are case-sensitive and start with a capital: "flagged" is sent as
  // "Flagged" and "notFlagged" as "NotFlagged". Later letters are sent as given.
  if (!sent.empty() && sent[0] >= 'a' && sent[0] <= 'z') sent[0] = static_cast<char>(sent[0] - 'a' + 'A');
  if (!SetField(session, info, true, "<t:FieldURI FieldURI=\"item:Flag\"/>",
                "<t:Flag><t:FlagStatus>" + XmlEscape(sent) + "</t:FlagStatus></t:Flag>"))
    return false;
  // The MailInfo keeps the caller's spelling, not the capitalized one that was sent.
  info->put_FollowUpFlag(status);
  return true;
}

}  // namespace qp::exchange
