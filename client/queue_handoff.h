// MailClient.GetMailsByQueue: hands a whole download job to the local
// queue service instead of downloading anything itself. Needs no
// connection and leaves the client's connection alone.
#pragma once

#include "QuillpostObj.h"
#include "client/queue_connector.h"

class CMailClient;

namespace qp::client {

// The work after the method's null-argument checks: the download folder
// must be an existing directory (3), every job value fit for its line
// (87), then the dialogue greeting, push, answer, end. False with the
// client's error record filled.
bool GetMailsByQueue(CMailClient& client, IMailServer* server, BSTR downloadFolder, VARIANT_BOOL leaveCopy,
                     QueueConnectorLimits limits = {});

}  // namespace qp::client
