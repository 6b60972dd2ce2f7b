/*
 * Fires the events due in a fixed order, connection, progress, then idle, and stops at the first
 * cancel. The connected flag is set before its events, so a later step does not repeat them.
 */
#include "exchange/http_event_pump.h"

namespace qp::exchange {

bool PumpHttpEvents(client::HttpSession& session, int flags, LONG position, LONG total, IMailInfo* info) {
  if ((flags & kHttpFireConnected) && !session.Connected()) {
    session.SetConnected(true);
    if (session.ConnectedCancelled() || session.AuthorizedCancelled()) return false;
  }
  if ((flags & kHttpUpload) && session.SendingDataStreamCancelled(position, total)) return false;
  if ((flags & kHttpDownload) && info && session.ReceivingDataStreamCancelled(info, position, total)) return false;
  return !session.IdleCancelled();
}

}  // namespace qp::exchange
