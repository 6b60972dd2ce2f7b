// Every message of the client's mail list over Exchange Web Services, 20
// items to a GetItem request, each t:Message of the answers made a Mail.
#pragma once

#include "client/http_session.h"
#include "client/mail_back_end.h"

namespace qp::exchange {

inline constexpr size_t kEwsFetchBatch = 20;

// The Mails in list order; an item the server does not answer as a
// t:Message (gone, a meeting request) has none. *mails is filled only on
// success.
bool EwsFetchMails(client::HttpSession& session, bool headerOnly, client::MailList* mails);

}  // namespace qp::exchange
