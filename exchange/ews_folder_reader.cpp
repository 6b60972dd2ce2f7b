/*
 * Picks folder entries and the item count out of an answer that has already been loaded and
 * judged. Both readers build their path with EwsResponsePath from the answer's root. False with no
 * fault set means that an expected element is missing; false with one means that a DOM call
 * failed.
 */
#include "exchange/ews_folder_reader.h"

#include "exchange/com_text.h"

namespace qp::exchange {
namespace {

bool ReadFolder(IXMLDOMNode* node, EwsFolderEntry* entry, DomFault* fault) {
  std::string count;
  DomNode id = SelectNode(node, "t:FolderId", fault);
  // The name, the id with its change key and the child count are all required; one incomplete
  // folder fails the whole list.
  if (!NodeText(node, "t:DisplayName", &entry->name, fault) || !id ||
      !AttributeText(id.get(), "Id", &entry->id, fault) ||
      !AttributeText(id.get(), "ChangeKey", &entry->changeKey, fault) ||
      !NodeText(node, "t:ChildFolderCount", &count, fault))
    return false;
  entry->childCount = ParseEwsCount(count);
  return true;
}

}  // namespace

bool ReadEwsFolders(const EwsAnswer& answer, std::vector<EwsFolderEntry>* folders, DomFault* fault) {
  frame::ComPtr<IXMLDOMNodeList> list;
  std::string path = EwsResponsePath("FindFolder", "m:RootFolder/t:Folders/t:Folder", answer.root);
  if (fault->Fail(answer.doc->selectNodes(Bstr(path).get(), list.put()))) return false;
  LONG length = 0;
  // No list leaves length at 0, so the loop is skipped and the result is a success without
  // folders.
  if (list && fault->Fail(list->get_length(&length))) return false;
  for (LONG i = 0; i < length; ++i) {
    DomNode node;
    if (fault->Fail(list->get_item(i, node.put()))) return false;
    EwsFolderEntry entry;
    if (!node || !ReadFolder(node.get(), &entry, fault)) return false;
    // Entries are appended as they are read, so after a later failure *folders still holds the
    // earlier ones.
    folders->push_back(std::move(entry));
  }
  return true;
}

bool ReadEwsTotalCount(const EwsAnswer& answer, LONG* count, DomFault* fault) {
  std::string text;
  if (!NodeText(answer.doc.get(), EwsResponsePath("GetFolder", "m:Folders/t:Folder/t:TotalCount", answer.root), &text,
                fault))
    return false;
  *count = ParseEwsCount(text);
  return true;
}

}  // namespace qp::exchange
