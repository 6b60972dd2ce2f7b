/*
 * Stores a folder choice in the session state alone and clears the flags that would let an older
 * listing or opened folder be reused.
 */
#include "exchange/folder_choice.h"

#include "exchange/com_text.h"

namespace qp::exchange {

void ChooseFolder(client::SessionState& state, IImap4Folder* folder) {
  Bstr uid, fullPath;
  VARIANT_BOOL isPublic = VARIANT_FALSE;
  folder->get_UID(uid.put());
  folder->get_FullPath(fullPath.put());
  folder->get_EWSPublicFolder(&isPublic);
  ForgetListing(state);
  state.selectedFolderPath = uid.Utf8();
  state.selectedFolderName = fullPath.Utf8();
  // Any value other than VARIANT_TRUE counts as not public.
  state.selectedFolderIsPublic = isPublic == VARIANT_TRUE;
}

void ForgetListing(client::SessionState& state) {
  state.mailListValid = false;
  state.folderSelected = false;
}

}  // namespace qp::exchange
