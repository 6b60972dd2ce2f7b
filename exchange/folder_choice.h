// The folder choice of the HTTP back ends that keep it as the client's own
// bookkeeping (Exchange Web Services, WebDAV): nothing goes to the server.
#pragma once

#include "client/session_state.h"
#include "QuillpostObj.h"

namespace qp::exchange {

// The folder's id and path name the next listing, which lists anew.
void ChooseFolder(client::SessionState& state, IImap4Folder* folder);

// After an append the next listing lists again and the next message
// operation opens the folder again, whatever the append's end.
void ForgetListing(client::SessionState& state);

}  // namespace qp::exchange
