// SOAP answers about messages, shaped after the public Exchange Web
// Services examples: FindItem pages, GetItem items (MIME content or the
// header properties) and the bare success of the changing operations.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "base/base64.h"
#include "tests/exchange/support/ews_answers.h"

namespace qp::test {

// Builds the answers for finding, fetching and changing messages, on top of the envelope and
// response builders in ews_answers.h. AnswerItem values become XML through ItemXml and are
// gathered into a page by FindItemAnswer, while GetItemAnswer takes ready item texts, from ItemXml
// or MimeItem, and gives each its own response message. Paging is driven by the test: ItemsFrom
// makes numbered runs of items, and the last flag says whether more follow.
struct AnswerItem {
  std::string id, changeKey;
  std::string size = "1000";
  std::string isRead = "false";  // "" leaves t:IsRead out
  std::string extra;             // more properties, as XML
  std::string element = "t:Message";
};

// The element stays t:Message; for another kind of item, set that field on the result.
inline AnswerItem It(const std::string& id, const std::string& changeKey, const std::string& size = "1000",
                     const std::string& isRead = "false", const std::string& extra = "") {
  AnswerItem item;
  item.id = id;
  item.changeKey = changeKey;
  item.size = size;
  item.isRead = isRead;
  item.extra = extra;
  return item;
}

// Only the id and change key are escaped. Size, isRead and extra are inserted raw, so extra must
// be well-formed XML using prefixes bound further out.
inline std::string ItemXml(const AnswerStyle& st, const AnswerItem& item) {
  std::string read = item.isRead.empty() ? "" : Nl(st, 8) + "<t:IsRead>" + item.isRead + "</t:IsRead>";
  return Nl(st, 7) + "<" + item.element + ">" + Nl(st, 8) + "<t:ItemId Id=\"" + Esc(item.id) + "\" ChangeKey=\"" +
         Esc(item.changeKey) + "\"/>" + Nl(st, 8) + "<t:Size>" + item.size + "</t:Size>" + read + item.extra +
         Nl(st, 7) + "</" + item.element + ">";
}

// A FindItem page; last: IncludesLastItemInRange="true".
inline std::string FindItemAnswer(const std::vector<AnswerItem>& items, bool last, const AnswerStyle& st = {}) {
  std::string list;
  for (const AnswerItem& item : items) list += ItemXml(st, item);
  // TotalItemsInView is the size of this page, not of a whole folder, and the offset is 0 on every
  // page. A page with more to come differs only in IncludesLastItemInRange="false".
  std::string root = Nl(st, 5) + "<m:RootFolder IndexingOffset=\"0\" TotalItemsInView=\"" +
                     std::to_string(items.size()) + "\" IncludesLastItemInRange=\"" + (last ? "true" : "false") +
                     "\">" + Nl(st, 6) + "<t:Items>" + list + Nl(st, 6) + "</t:Items>" + Nl(st, 5) + "</m:RootFolder>";
  return Envelope(st, ResponseOf(st, "FindItem", "NoError", root));
}

// count items named <prefix><n> from first on.
inline std::vector<AnswerItem> ItemsFrom(int first, int count, const std::string& prefix = "AAMk") {
  std::vector<AnswerItem> items;
  // ItemsFrom(3, 2) gives AAMk3 with CK3 and AAMk4 with CK4, so the next page starts at 5. A count
  // of 0 gives an empty page.
  for (int n = first; n < first + count; ++n)
    items.push_back(It(prefix + std::to_string(n), "CK" + std::to_string(n)));
  return items;
}

// A GetItem answer with one response message per item text (the item's
// XML, "" for an error message).
inline std::string GetItemAnswer(const std::vector<std::string>& items, const AnswerStyle& st = {}) {
  // ResponseOf writes exactly one response message, so this answer builds its own response element
  // to hold several, in the order of the items.
  std::string messages;
  for (const std::string& item : items) {
    // The error message keeps the place of its item, so the answers still match the requested ids
    // by position. Here MessageText precedes ResponseCode, the reverse of ErrorAnswer.
    if (item.empty()) {
      messages += Nl(st, 4) +
                  "<m:GetItemResponseMessage ResponseClass=\"Error\"><m:MessageText>The specified object was not "
                  "found in the store.</m:MessageText><m:ResponseCode>ErrorItemNotFound</m:ResponseCode>"
                  "<m:DescriptiveLinkKey>0</m:DescriptiveLinkKey><m:Items/></m:GetItemResponseMessage>";
      continue;
    }
    messages += Nl(st, 4) + "<m:GetItemResponseMessage ResponseClass=\"Success\">" + Nl(st, 5) +
                "<m:ResponseCode>NoError</m:ResponseCode>" + Nl(st, 5) + "<m:Items>" + item + "</m:Items>" +
                Nl(st, 4) + "</m:GetItemResponseMessage>";
  }
  std::string body = Nl(st, 2) +
                     "<m:GetItemResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
                     "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\">" +
                     Nl(st, 3) + "<m:ResponseMessages>" + messages + Nl(st, 3) + "</m:ResponseMessages>" + Nl(st, 2) +
                     "</m:GetItemResponse>";
  return Envelope(st, body);
}

inline std::string Base64(const std::string& bytes) {
  char* text = nullptr;
  int length = Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()), &text, false,
                            0, "");
  // Built from pointer and length; a null text is replaced by "" because std::string must not be
  // given a null pointer.
  std::string out(text ? text : "", length);
  // The encoder hands over a malloc-style buffer that belongs to this function, so it is freed
  // once copied.
  std::free(text);
  return out;
}

// The content goes in unchecked, so broken or wrapped base64 can be tried as well. The t: prefix
// is not declared here and has to come from the surrounding answer.
inline std::string MimeItem(const std::string& base64, const std::string& id = "AAMk1") {
  return "<t:Message><t:MimeContent CharacterSet=\"UTF-8\">" + base64 + "</t:MimeContent><t:ItemId Id=\"" + id +
         "\" ChangeKey=\"CK1\"/></t:Message>";
}

// The bare success of op (its response message with NoError only).
inline std::string SuccessAnswer(const std::string& op, const std::string& content = "", const AnswerStyle& st = {}) {
  // The content parameter serves operations whose success carries more than the code; it lands
  // right behind m:ResponseCode.
  return Envelope(st, ResponseOf(st, op, "NoError", content));
}

}  // namespace qp::test
