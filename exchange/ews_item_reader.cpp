/*
 * Turns one FindItem answer into IMailInfo objects and decides whether more pages follow.
 * ReadEwsItemPage reads the last-page mark, then passes each child of the items element to
 * ReadItem, which fills one object and appends it to the caller's list. Categories, entry id and
 * follow-up flag are read only if options ask for them. EachNode does the looping for pages,
 * categories and extended properties. It returns false both for a DOM fault and when a visitor
 * stops it, and DomFault tells the two apart.
 */
#include "exchange/ews_item_reader.h"

#include <strings.h>

#include <climits>
#include <cstdlib>

#include "base/base64.h"
#include "base/byte_variant.h"
#include "exchange/com_text.h"
#include "exchange/ews_listing.h"
#include "frame/companion.h"

namespace qp::exchange {
namespace {

using NodeList = frame::ComPtr<IXMLDOMNodeList>;

// Every node at path below from, in document order; false on a DOM fault.
template <class Visit>
bool EachNode(IXMLDOMNode* from, const std::string& path, DomFault* fault, Visit visit) {
  NodeList list;
  if (fault->Fail(from->selectNodes(Bstr(path).get(), list.put()))) return false;
  LONG length = 0;
  // A null list counts as empty: length stays 0 and the result is true.
  if (list && fault->Fail(list->get_length(&length))) return false;
  for (LONG i = 0; i < length; ++i) {
    DomNode node;
    if (fault->Fail(list->get_item(i, node.put()))) return false;
    if (node && !visit(node.get())) return false;
  }
  return true;
}

// An info without a category collection fails the item, even if the answer lists no categories for
// it.
bool ReadCategories(IXMLDOMNode* item, IMailInfo* info, DomFault* fault) {
  frame::ComPtr<ICategoryCollection> categories;
  if (FAILED(info->get_Categories(categories.put())) || !categories) return false;
  return EachNode(item, "t:Categories/t:String", fault, [&](IXMLDOMNode* node) {
    Bstr text;
    if (fault->Fail(node->get_text(text.put()))) return false;
    frame::ComPtr<ICategory> category;
    if (FAILED(frame::CreateCompanion(CLSID_Category, IID_ICategory, category.put())) || !category) return false;
    category->put_Name(text.get());
    categories->Add(category.get());
    return true;
  });
}

// Compares the tag as a number, so letter case and leading zeros don't matter. The first two
// characters are dropped as the "0x" prefix: "0x0FFF" leaves "0FFF", which is 0xFFF.
bool IsEntryIdTag(const std::string& tag) {
  if (tag.empty()) return false;
  std::string digits = tag.size() > 2 ? tag.substr(2) : tag;
  return std::strtoul(digits.c_str(), nullptr, 16) == 0xFFF;
}

bool ReadEntryId(IXMLDOMNode* item, IMailInfo* info, DomFault* fault) {
  return EachNode(item, "t:ExtendedProperty", fault, [&](IXMLDOMNode* property) {
    DomNode uri = SelectNode(property, "t:ExtendedFieldURI", fault);
    std::string tag, value;
    if (uri && !AttributeText(uri.get(), "PropertyTag", &tag, fault)) return false;
    // uri is null both when the element is absent and when selecting it failed; only the second
    // ends the reading.
    if (fault->failed) return false;
    // Other extended properties, and an entry id without a value, are passed over and the walk
    // goes on.
    if (!IsEntryIdTag(tag) || !NodeText(property, "t:Value", &value, fault)) return !fault->failed;
    BYTE* bytes = nullptr;
    DWORD count = 0;
    Variant bytesValue;
    if (Base64Decode(value.c_str(), &bytes, &count)) {
      BytesToVariant(bytes, static_cast<LONG>(count), &bytesValue.get());
      std::free(bytes);
    } else {
      // Text that isn't valid Base64 gives an empty byte array and doesn't fail the item.
      BytesToVariant("", 0, &bytesValue.get());
    }
    info->put_PR_ENTRYID(bytesValue.get());
    return true;
  });
}

// Id, change key and size are required. The object joins the list only as the last step, so a
// failed item leaves no half-filled entry there.
bool ReadItem(IXMLDOMNode* item, LONG options, client::MailInfoList* list, DomFault* fault) {
  DomNode id = SelectNode(item, "t:ItemId", fault);
  std::string uid, changeKey, size, read;
  if (!id || !AttributeText(id.get(), "Id", &uid, fault) || !AttributeText(id.get(), "ChangeKey", &changeKey, fault) ||
      !NodeText(item, "t:Size", &size, fault))
    return false;
  // An item without the read mark is taken as unread.
  bool isRead = NodeText(item, "t:IsRead", &read, fault) && strcasecmp(read.c_str(), "true") == 0;
  if (fault->failed) return false;
  frame::ComPtr<IMailInfo> info;
  if (FAILED(frame::CreateCompanion(CLSID_MailInfo, IID_IMailInfo, info.put())) || !info) return false;
  info->put_UIDL(Bstr(uid).get());
  info->put_ChangeKey(Bstr(changeKey).get());
  info->put_Size(ListedSize(size));
  // Indexes start at 1 and run on across pages: with 50 items already in the list, the next one
  // gets 51.
  info->put_Index(static_cast<LONG>(list->size()) + 1);
  info->put_Read(isRead ? VARIANT_TRUE : VARIANT_FALSE);
  if ((options & kListCategories) && !ReadCategories(item, info.get(), fault)) return false;
  if ((options & kListEntryId) && !ReadEntryId(item, info.get(), fault)) return false;
  std::string flag;
  if ((options & kListFollowUpFlag) && NodeText(item, "t:Flag/t:FlagStatus", &flag, fault))
    info->put_FollowUpFlag(Bstr(flag).get());
  if (fault->failed) return false;
  list->push_back(std::move(info));
  return true;
}

}  // namespace

LONG ListedSize(const std::string& sizeText) {
  // Integer arithmetic in long long: 1000 gives 1400, and 3 gives 42 / 10 = 4. A size of
  // 2000000000 gives 2800000000, which no longer fits a LONG and is held to INT32_MAX.
  long long size = static_cast<long long>(ParseEwsCount(sizeText)) * 14 / 10;
  if (size > INT32_MAX) return INT32_MAX;
  if (size < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(size);
}

bool ReadEwsItemPage(const EwsAnswer& answer, LONG options, EwsItemPage* page, client::MailInfoList* list,
                     DomFault* fault) {
  DomNode root = SelectNode(answer.doc.get(), EwsResponsePath("FindItem", "m:RootFolder", answer.root), fault);
  std::string last;
  if (root && AttributeText(root.get(), "IncludesLastItemInRange", &last, fault) &&
      strcasecmp(last.c_str(), "true") == 0)
    page->last = true;
  if (fault->failed) return false;
  DomNode items = SelectNode(root.get(), "t:Items", fault);
  if (fault->failed) return false;
  if (!items) {
    page->last = true;
    return true;
  }
  LONG count = 0;
  // "*" takes each child element whatever its name, so items other than plain messages are read
  // too.
  bool read = EachNode(items.get(), "*", fault, [&](IXMLDOMNode* item) {
    ++count;
    return ReadItem(item, options, list, fault);
  });
  // A page without items must end the listing. The caller computes the next offset from the number
  // of items received and would otherwise ask for the same page again.
  if (read && count == 0) page->last = true;
  return read;
}

}  // namespace qp::exchange
