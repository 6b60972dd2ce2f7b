// The login after the greeting: the credentials are checked, the mechanism
// of MailServer.AuthType runs and OnAuthorized is fired.
#include "base/string_convert.h"
#include "client/imap_command_text.h"
#include "client/login_steps.h"
#include "platform/core/win_errors.h"

namespace qp::client {
namespace {

enum AuthType : LONG { kAuthLogin = 0, kAuthCramMd5 = 1, kAuthNtlm = 2, kAuthXOAuth2 = 3 };

// Owned copies of the credentials as the host set them.
struct Credentials {
  ~Credentials() {
    SysFreeString(user);
    SysFreeString(password);
  }
  LONG authType = 0;
  BSTR user = nullptr;
  BSTR password = nullptr;
};

}  // namespace

bool RunLogin(BackEndSession& session, LoginMechanisms& mechanisms) {
  Credentials given;
  IMailServer* server = session.Server();
  server->get_AuthType(&given.authType);
  server->get_User(&given.user);
  server->get_Password(&given.password);
  // A CR, LF or NUL inside a credential would end the command line early
  // and let the rest of the value run as a command of its own.
  std::string user, password;
  if (!BstrCommandText(given.user, &user)) {
    session.SetNativeError(ERROR_INVALID_PARAMETER, "Connect [User]");
    return false;
  }
  if (!BstrCommandText(given.password, &password)) {
    session.SetNativeError(ERROR_INVALID_PARAMETER, "Connect [Password]");
    return false;
  }
  bool ok = false;
  switch (given.authType) {
    case kAuthCramMd5: ok = mechanisms.LoginCramMd5(user, password); break;
    case kAuthNtlm: ok = mechanisms.LoginNtlm(user, password); break;
    case kAuthXOAuth2: ok = mechanisms.LoginXOAuth2(user, password); break;
    default: ok = mechanisms.LoginPlain(user, password); break;
  }
  return ok && !session.AuthorizedCancelled();
}

}  // namespace qp::client
