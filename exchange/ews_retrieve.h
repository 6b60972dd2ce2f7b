// Retrieval over Exchange Web Services: one message by its item id with a
// GetItem request, whole (its MIME content) or as the header block made
// from its properties, and one GetItem item turned into a Mail.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "client/http_session.h"
#include "exchange/dom_nodes.h"
#include "frame/com_ptr.h"

namespace qp::exchange {

// "<ItemShape>...</ItemShape>" of the mode.
std::string GetItemShape(bool headerOnly);
// "<GetItem ...>" opening a GetItem operation element.
std::string GetItemStart();

// The message's bytes (whole: the decoded MIME content, whose length also
// becomes the MailInfo's Size), or its header block. *data is set only on
// success.
bool EwsGetMail(client::HttpSession& session, IMailInfo* info, bool headerOnly, std::string* data);

// The Mail of one GetItem item (null for a whole message without content).
// False when the item lacks what the mode needs or a DOM call failed
// (fault set), or the Mail could not be made (the session's record).
bool EwsItemToMail(client::HttpSession& session, bool headerOnly, IXMLDOMNode* item, frame::ComPtr<IMail>* mail,
                   DomFault* fault);

}  // namespace qp::exchange
