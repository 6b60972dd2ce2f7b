// The command-text checks of the client's methods: a refused text is stored
// in the session's error record. Apart from imap_command_text.cpp so the
// text rules themselves need nothing of a session.
#include "client/back_end_session.h"
#include "client/imap_command_text.h"

namespace qp::client {

bool RequireCommandText(BackEndSession& session, std::string_view text, const char* label) {
  if (IsCommandText(text)) return true;
  session.SetNativeError(kCommandTextRefused, label);
  return false;
}

bool RequireCommandBstr(BackEndSession& session, BSTR text, const char* label, std::string* out) {
  if (BstrCommandText(text, out)) return true;
  session.SetNativeError(kCommandTextRefused, label);
  return false;
}

}  // namespace qp::client
