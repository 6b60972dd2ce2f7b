// The categories and the follow-up flag of one message over Graph: read
// with a $select of the member, written with a PATCH of the message; the
// MailInfo keeps the value after each success.
#pragma once

#include "QuillpostObj.h"
#include "exchange/graph_session.h"

namespace qp::exchange {

bool GraphGetCategories(GraphSession& graph, IMailInfo* info, ICategoryCollection** out);
bool GraphSetCategories(GraphSession& graph, IMailInfo* info, ICategoryCollection* categories);
bool GraphGetFollowUpFlag(GraphSession& graph, IMailInfo* info, BSTR* out);
bool GraphSetFollowUpFlag(GraphSession& graph, IMailInfo* info, BSTR flag);

}  // namespace qp::exchange
