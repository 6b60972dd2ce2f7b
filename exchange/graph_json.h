// The small JSON bodies of Graph requests and the readers of Graph's JSON
// answers. Answers are scanned, never parsed into a tree: a malformed
// answer gives empty members, objects with empty properties or no object.
#pragma once

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"

namespace qp::exchange {

// ---- Bodies (values JSON-escaped) ----
std::string BuildGraphFolderBody(const std::string& name);
std::string BuildGraphRenameBody(const std::string& name);
std::string BuildGraphDestinationBody(const std::string& folderId);
std::string BuildGraphIsReadBody(VARIANT_BOOL read);

// ---- Readers ----
// The string elements of a JSON array, unescaped.
std::vector<std::string> GraphStringArray(const std::string& json, const char* path);
// One CategoryCollection holding a Category per name; null when the
// collection cannot be made.
frame::ComPtr<ICategoryCollection> BuildCategoryCollection(const std::vector<std::string>& names);
// A message resource as a MailInfo; null without an object.
frame::ComPtr<IMailInfo> ParseGraphMailInfo(const std::string& message);
// Appends the page's messages with Index running on from the list's
// count; the page's "@odata.nextLink" (empty on the last page).
std::string ParseGraphMailInfoList(const std::string& page, std::vector<frame::ComPtr<IMailInfo>>* list);
// "flagStatus" of the message's "flag" (empty when absent).
std::string ParseGraphFlagStatus(const std::string& message);
LONG ParseGraphTotalItemCount(const std::string& folder);
// The RFC 822 header block of a message resource (no closing empty line).
std::string ParseGraphMessageHeader(const std::string& message);

// A mail folder as read: empty name or id means no folder.
struct GraphFolderEntry {
  std::string id;
  std::string name;
  bool hasChildren = false;
};
GraphFolderEntry ParseGraphFolderEntry(const std::string& folder);
// Appends the page's folders that have a name and an id; the page's
// "@odata.nextLink".
std::string ParseGraphFolderList(const std::string& page, std::vector<GraphFolderEntry>* folders);

}  // namespace qp::exchange
