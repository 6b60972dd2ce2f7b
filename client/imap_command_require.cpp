// The command-text checks of the client's methods: a refused text is stored
// in the client's error record. Apart from imap_command_text.cpp so the
// text rules themselves need nothing of the client.
#include "client/imap_command_text.h"
#include "client/mail_client.h"

namespace qp::client {

bool RequireCommandText(CMailClient& client, std::string_view text, const char* label) {
  if (IsCommandText(text)) return true;
  client.SetNativeError(kCommandTextRefused, label);
  return false;
}

bool RequireCommandBstr(CMailClient& client, BSTR text, const char* label, std::string* out) {
  if (BstrCommandText(text, out)) return true;
  client.SetNativeError(kCommandTextRefused, label);
  return false;
}

}  // namespace qp::client
