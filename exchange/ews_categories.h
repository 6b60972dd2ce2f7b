// The categories and the follow-up flag of one message over Exchange Web
// Services: read with GetItem, set with UpdateItem; the MailInfo follows
// what the server holds or was told.
#pragma once

#include "QuillpostObj.h"
#include "client/http_session.h"

namespace qp::exchange {

// *out receives a new collection in every case.
bool EwsGetCategories(client::HttpSession& session, IMailInfo* info, ICategoryCollection** out);
bool EwsSetCategories(client::HttpSession& session, IMailInfo* info, ICategoryCollection* categories);
// *out is set only when the answer carries a status.
bool EwsGetFollowUpFlag(client::HttpSession& session, IMailInfo* info, BSTR* out);
bool EwsSetFollowUpFlag(client::HttpSession& session, IMailInfo* info, BSTR status);

}  // namespace qp::exchange
