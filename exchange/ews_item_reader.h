// The reader of a FindItem page: the last-page mark and one MailInfo per
// listed item, with the properties the listing options asked for.
#pragma once

#include "client/session_state.h"
#include "exchange/ews_answer.h"

namespace qp::exchange {

struct EwsItemPage {
  bool last = false;  // the server's last-page mark, or no items at all
};

// Appends the page's items to list, numbered on from its size. False when
// an item lacks its id, change key or size, or a DOM call failed (fault);
// the items read before stay appended.
bool ReadEwsItemPage(const EwsAnswer& answer, LONG options, EwsItemPage* page, client::MailInfoList* list,
                     DomFault* fault);

// t:Size as the listing's size: times 1.4, truncated, held to a LONG.
LONG ListedSize(const std::string& sizeText);

}  // namespace qp::exchange
