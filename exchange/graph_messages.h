// The Graph message operations: the listing with the host's filters, the
// download of a message (as the bytes the server sent) or of its header
// block, the count, mark read, move, copy, delete and append. Each returns
// false with the failure in the client's error record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QuillpostObj.h"
#include "client/mail_listing_snapshot.h"
#include "exchange/graph_session.h"
#include "frame/com_ptr.h"

namespace qp::exchange {

// "yyyy-mm-ddThh:mm:ssZ" of a local DATE.
std::string FormatIsoUtcDate(DATE date);
// The condition on the categories of a CategoryFilter: "[any]", "[none]"
// or names separated by "," or ";"; empty when it names none.
std::string BuildGraphCategoryFilter(const std::string& text);
// The "$filter=...&" (and "$orderby=...&") part of a listing; may be empty.
std::string BuildGraphFilter(const client::GetMailInfosSnapshot& filter);
bool GraphListMails(GraphSession& graph, const client::GetMailInfosSnapshot& filter,
                    std::vector<frame::ComPtr<IMailInfo>>* list);
bool GraphGetMail(GraphSession& graph, IMailInfo* info, std::string* bytes);
bool GraphGetMailHeader(GraphSession& graph, IMailInfo* info, std::string* block);
bool GraphGetMailCount(GraphSession& graph, LONG* count);
bool GraphMarkAsRead(GraphSession& graph, IMailInfo* info, VARIANT_BOOL read);
// move: true for a move, false for a copy.
bool GraphMoveOrCopy(GraphSession& graph, IMailInfo* info, IImap4Folder* folder, bool move);
bool GraphDelete(GraphSession& graph, IMailInfo* info);
bool GraphAppend(GraphSession& graph, IImap4Folder* folder, std::string_view message);

}  // namespace qp::exchange
