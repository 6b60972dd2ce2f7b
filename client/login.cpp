// The login after the greeting: the credentials are checked, the mechanism
// of MailServer.AuthType runs, OnAuthorized is fired, and IMAP4 learns its
// hierarchy delimiter.
#include "base/string_convert.h"
#include "client/mail_client.h"

namespace {

constexpr DWORD kBadArgument = 87;
enum AuthType : LONG { kAuthLogin = 0, kAuthCramMd5 = 1, kAuthNtlm = 2, kAuthXOAuth2 = 3 };

// A CR, LF or NUL inside a credential would end the command line early and
// let the rest of the value run as a command of its own.
bool SafeOnCommandLine(BSTR value) {
  UINT length = SysStringLen(value);
  for (UINT i = 0; i < length; ++i) {
    if (value[i] == u'\r' || value[i] == u'\n' || value[i] == 0) return false;
  }
  return true;
}

// Owns the BSTR of one setting.
struct Setting {
  BSTR value = nullptr;
  ~Setting() { SysFreeString(value); }
};

}  // namespace

bool CMailClient::Login() {
  LONG authType = kAuthLogin;
  Setting user;
  Setting password;
  m_Server->get_AuthType(&authType);
  m_Server->get_User(&user.value);
  m_Server->get_Password(&password.value);
  if (!SafeOnCommandLine(user.value)) {
    SetNativeError(kBadArgument, "Connect [User]");
    return false;
  }
  if (!SafeOnCommandLine(password.value)) {
    SetNativeError(kBadArgument, "Connect [Password]");
    return false;
  }
  std::string userText = BstrToString(user.value, 65001);
  std::string passwordText = BstrToString(password.value, 65001);

  bool ok = false;
  switch (authType) {
    case kAuthCramMd5: ok = LoginCramMd5(userText, passwordText); break;
    case kAuthNtlm: ok = LoginNtlm(userText, passwordText); break;
    case kAuthXOAuth2: ok = LoginXOAuth2(userText, passwordText); break;
    default: ok = LoginPlain(userText, passwordText); break;
  }
  if (!ok || AuthorizedCancelled()) return false;
  return ImapQueryDelimiter();
}
