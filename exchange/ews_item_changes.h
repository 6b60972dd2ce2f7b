// The message changes of Exchange Web Services, one request each: store a
// message into a folder (CreateItem), copy or move it (CopyItem,
// MoveItem), delete it for good (DeleteItem), mark it read or unread
// (UpdateItem). The MailInfo changes only after the server said NoError.
#pragma once

#include <string_view>

#include "QuillpostObj.h"
#include "client/http_session.h"

namespace qp::exchange {

bool EwsAppend(client::HttpSession& session, IImap4Folder* folder, std::string_view message);
bool EwsCopy(client::HttpSession& session, IMailInfo* info, IImap4Folder* folder);
bool EwsMove(client::HttpSession& session, IMailInfo* info, IImap4Folder* folder);
bool EwsDelete(client::HttpSession& session, IMailInfo* info);
bool EwsMarkAsRead(client::HttpSession& session, IMailInfo* info, VARIANT_BOOL read);

// "<UpdateItem ...><ItemChanges><t:ItemChange>" + the item id element of
// info + "<t:Updates><t:SetItemField>" + field + "<t:Message>" + value +
// the closing tags: one field of one item set.
std::string SetItemFieldElement(IMailInfo* info, const char* field, const std::string& value);

}  // namespace qp::exchange
