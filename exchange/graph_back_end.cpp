/*
 * Adapts the client's mail back-end calls to the Graph functions, which work on the graph_ object
 * this class holds. SelectFolder keeps the choice twice, as id and path name in graph_ and as path
 * name in the session state, and the two must change together. Operations on a message or folder
 * take their target as an argument instead. InstallGraphBackEnd registers the maker through which
 * the client obtains this back end.
 */
#include "exchange/graph_back_end.h"

#include "client/http_back_end_makers.h"
#include "exchange/com_text.h"
#include "exchange/graph_categories.h"
#include "exchange/graph_folders.h"
#include "exchange/graph_messages.h"

namespace qp::exchange {

bool GraphBackEnd::Connect() {
  session_.State().delimiter = '/';
  return graph_.Connect();
}

bool GraphBackEnd::ListMails(const client::GetMailInfosSnapshot& filter) {
  return GraphListMails(graph_, filter, &session_.State().mailList);
}

bool GraphBackEnd::GetMailCount(LONG* count) { return GraphGetMailCount(graph_, count); }

bool GraphBackEnd::Retrieve(IMailInfo* info, bool headerOnly, const char*, std::string* data) {
  // The unnamed third argument is not used; the MailInfo alone tells the Graph functions which
  // message to fetch.
  return headerOnly ? GraphGetMailHeader(graph_, info, data) : GraphGetMail(graph_, info, data);
}

bool GraphBackEnd::Delete(IMailInfo* info) { return GraphDelete(graph_, info); }

bool GraphBackEnd::MarkAsRead(IMailInfo* info, VARIANT_BOOL read) { return GraphMarkAsRead(graph_, info, read); }

// The last argument, false, keeps the original; Move passes true to the same function.
bool GraphBackEnd::Copy(IMailInfo* info, IImap4Folder* folder) { return GraphMoveOrCopy(graph_, info, folder, false); }

bool GraphBackEnd::Move(IMailInfo* info, IImap4Folder* folder) { return GraphMoveOrCopy(graph_, info, folder, true); }

// Flags and date have no place in a Graph upload.
bool GraphBackEnd::Append(IImap4Folder* folder, std::string_view message, const std::string&, const std::string&) {
  return GraphAppend(graph_, folder, message);
}

bool GraphBackEnd::SelectFolder(IImap4Folder* folder) {
  Bstr uid, path;
  folder->get_UID(uid.put());
  folder->get_FullPath(path.put());
  graph_.folderId = uid.Utf8();
  graph_.folderName = path.Utf8();
  client::SessionState& state = session_.State();
  // Both session fields receive the path name and the id goes only to graph_, unlike in
  // ChooseFolder, which puts the id in selectedFolderPath.
  state.selectedFolderName = state.selectedFolderPath = graph_.folderName;
  state.selectedFolderIsPublic = false;
  // Marked as selected at once because no request is sent to open the folder; clearing
  // mailListValid keeps the old folder's list from being taken for this one's.
  state.folderSelected = true;
  state.mailListValid = false;
  return true;
}

bool GraphBackEnd::RefreshFolders() { return GraphRefreshFolders(graph_); }

frame::ComPtr<IImap4Folder> GraphBackEnd::CreateFolder(IImap4Folder* parent, const std::string& name) {
  return GraphCreateFolder(graph_, parent, name);
}

bool GraphBackEnd::DeleteFolder(IImap4Folder* folder) { return GraphDeleteFolder(graph_, folder); }

bool GraphBackEnd::RenameFolder(IImap4Folder* folder, const std::string& name) {
  return GraphRenameFolder(graph_, folder, name);
}

bool GraphBackEnd::GetCategories(IMailInfo* info, ICategoryCollection** out) {
  return GraphGetCategories(graph_, info, out);
}

bool GraphBackEnd::SetCategories(IMailInfo* info, ICategoryCollection* categories) {
  return GraphSetCategories(graph_, info, categories);
}

bool GraphBackEnd::GetFollowUpFlag(IMailInfo* info, BSTR* out) { return GraphGetFollowUpFlag(graph_, info, out); }

bool GraphBackEnd::SetFollowUpFlag(IMailInfo* info, BSTR flag) { return GraphSetFollowUpFlag(graph_, info, flag); }

std::unique_ptr<client::MailBackEnd> MakeGraphBackEnd(client::HttpSession& session) {
  return std::make_unique<GraphBackEnd>(session);
}

// Registers just the function under the key 4; a back end is made when that function is called
// with a session.
void InstallGraphBackEnd() { client::InstallHttpBackEndMaker(4, &MakeGraphBackEnd); }

}  // namespace qp::exchange
