// The example host's work once connected: list the mailbox, fetch each
// message (or each one not seen before), save it and print its summary.
#pragma once

#include "QuillpostHost.h"
#include "examples/fetch_events.h"
#include "examples/fetch_failure.h"
#include "examples/fetch_options.h"

namespace fetch {

// Prints what failed (naming the server, file or UID) and returns the exit
// status; kDone when everything was fetched.
Exit FetchMessages(const Options& o, IMailClient* client, ClientEvents* events);

}  // namespace fetch
