/*
 * Keeps the settings of one mailbox account and hands them out through COM property calls. The
 * getters and setters run through a few shared helpers: getters check the out pointer, numeric
 * setters bring a bad number back to a default before storing it, and text setters hand the string
 * to the owning member. Because numbers are corrected on the way in, the name tables and Copy can
 * rely on stored values being in range. Copy replays the fields into a new object through its
 * setters, and ToConversationString renders them as text with the passwords masked.
 */
#include "client/mail_server.h"

#include <string>

#include "frame/companion.h"

namespace {

// Values outside 0..highest (negative ones included) become fallback.
LONG Clamp(LONG value, ULONG highest, LONG fallback) {
  // The cast makes one comparison cover both ends: -1 becomes 4294967295, which is above any limit
  // used here. With highest 3 and fallback 0, 3 stays 3 while 4 and -1 both become 0.
  return static_cast<ULONG>(value) > highest ? fallback : value;
}

HRESULT GetLong(LONG value, LONG* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// By COM's rule the caller frees the BSTR it receives, so it gets the result of Copy() and not the
// pointer the member still owns.
HRESULT GetText(const qp::frame::OwnedBstr& value, BSTR* out) {
  if (!out) return E_POINTER;
  *out = value.Copy();
  return S_OK;
}

// The incoming BSTR stays the caller's, as for any COM in parameter. The setter reports S_OK for
// whatever text it is given.
HRESULT PutText(qp::frame::OwnedBstr& value, BSTR text) {
  value.Assign(text);
  return S_OK;
}

// One setting per line, ended by CRLF: name Port and value 110 give "Port: 110" and a line break.
void AppendLine(std::u16string& out, const char16_t* name, std::u16string_view value) {
  out += name;
  out += u": ";
  out += value;
  out += u"\r\n";
}

// A string view must not be built from a null pointer, so an unset string is turned into an empty
// view. The view points into the member and is valid only until that member changes.
std::u16string_view TextOf(const qp::frame::OwnedBstr& value) {
  return value.get() ? std::u16string_view(value.get()) : std::u16string_view();
}

// The digits and the minus sign are ASCII, so widening each char on its own gives correct UTF-16.
std::u16string Number(LONG value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// Credentials never reach the description; only whether one is set.
std::u16string_view Masked(const qp::frame::OwnedBstr& value) {
  return value.get() ? u"******" : u"";
}

// Type 0 has no case of its own and takes the default name. A new type needs a case here and a
// higher limit in put_AuthType, or the setter turns it into 0 first.
const char16_t* AuthTypeName(LONG value) {
  switch (value) {
    case 1: return u"AuthCRAM5";
    case 2: return u"AuthNTLM";
    case 3: return u"AuthXOAUTH2";
    default: return u"AuthLogin";
  }
}

const char16_t* SSLTypeName(LONG value) {
  switch (value) {
    case 1: return u"ConnectSSL";
    case 2: return u"ConnectTLS";
    default: return u"ConnectSSLAuto";
  }
}

const char16_t* ProtocolName(LONG value) {
  switch (value) {
    case 1: return u"Imap4";
    case 2: return u"Exchange Web Service";
    case 3: return u"Exchange WebDAV";
    case 4: return u"Microsoft Graph Api";
    default: return u"Pop3";
  }
}

// Here 0 is a real case and the default stands for 2, unlike the tables above where the default
// stands for 0.
const char16_t* ProxyProtocolName(LONG value) {
  switch (value) {
    case 0: return u"Socks4";
    case 1: return u"Socks5";
    default: return u"Http";
  }
}

}  // namespace

// The IMailServer side is asked first; an id it does not answer goes to the error info support,
// whose result is final.
void* CMailServer::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

HRESULT CMailServer::get_AuthType(LONG* pVal) { return GetLong(m_AuthType, pVal); }
HRESULT CMailServer::put_AuthType(LONG newVal) {
  m_AuthType = Clamp(newVal, 3, 0);
  return S_OK;
}

HRESULT CMailServer::get_Password(BSTR* pVal) { return GetText(m_Password, pVal); }
HRESULT CMailServer::put_Password(BSTR newVal) { return PutText(m_Password, newVal); }

HRESULT CMailServer::get_Port(LONG* pVal) { return GetLong(m_Port, pVal); }
HRESULT CMailServer::put_Port(LONG newVal) {
  // Only negative ports are replaced, by the POP3 port; 0 and large numbers are stored as given.
  m_Port = newVal < 0 ? 110 : newVal;
  return S_OK;
}

HRESULT CMailServer::get_Protocol(LONG* pVal) { return GetLong(m_Protocol, pVal); }
HRESULT CMailServer::put_Protocol(LONG newVal) {
  // The port is not touched, so a host that changes the protocol sets the matching port itself.
  m_Protocol = Clamp(newVal, 4, 0);
  return S_OK;
}

HRESULT CMailServer::get_ProxyProtocol(LONG* pVal) { return GetLong(m_ProxyProtocol, pVal); }
HRESULT CMailServer::put_ProxyProtocol(LONG newVal) {
  // The fallback is 1, not 0 as for the other choices: 5 or -1 selects Socks5.
  m_ProxyProtocol = Clamp(newVal, 2, 1);
  return S_OK;
}

HRESULT CMailServer::get_Server(BSTR* pVal) { return GetText(m_Server, pVal); }
HRESULT CMailServer::put_Server(BSTR newVal) { return PutText(m_Server, newVal); }

HRESULT CMailServer::get_SocksProxyPassword(BSTR* pVal) { return GetText(m_SocksProxyPassword, pVal); }
HRESULT CMailServer::put_SocksProxyPassword(BSTR newVal) {
  return PutText(m_SocksProxyPassword, newVal);
}

HRESULT CMailServer::get_SocksProxyPort(LONG* pVal) { return GetLong(m_SocksProxyPort, pVal); }
HRESULT CMailServer::put_SocksProxyPort(LONG newVal) {
  m_SocksProxyPort = newVal < 0 ? 1080 : newVal;
  return S_OK;
}

HRESULT CMailServer::get_SocksProxyServer(BSTR* pVal) { return GetText(m_SocksProxyServer, pVal); }
HRESULT CMailServer::put_SocksProxyServer(BSTR newVal) { return PutText(m_SocksProxyServer, newVal); }

HRESULT CMailServer::get_SocksProxyUser(BSTR* pVal) { return GetText(m_SocksProxyUser, pVal); }
HRESULT CMailServer::put_SocksProxyUser(BSTR newVal) { return PutText(m_SocksProxyUser, newVal); }

HRESULT CMailServer::get_SSLType(LONG* pVal) { return GetLong(m_SSLType, pVal); }
HRESULT CMailServer::put_SSLType(LONG newVal) {
  m_SSLType = Clamp(newVal, 2, 0);
  return S_OK;
}

HRESULT CMailServer::get_User(BSTR* pVal) { return GetText(m_User, pVal); }
HRESULT CMailServer::put_User(BSTR newVal) { return PutText(m_User, newVal); }

HRESULT CMailServer::get_SSLConnection(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_SSLConnection ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT CMailServer::put_SSLConnection(VARIANT_BOOL newVal) {
  // Only VARIANT_TRUE, which is -1, switches this on; a host that passes 1 stores false.
  m_SSLConnection = newVal == VARIANT_TRUE;
  return S_OK;
}

HRESULT CMailServer::get_Alias(BSTR* pVal) { return GetText(m_Alias, pVal); }
HRESULT CMailServer::put_Alias(BSTR newVal) { return PutText(m_Alias, newVal); }

HRESULT CMailServer::put_EWSImpersonatedUser(BSTR newVal) {
  return PutText(m_EWSImpersonatedUser, newVal);
}
HRESULT CMailServer::get_EWSImpersonatedUser(BSTR* pVal) {
  return GetText(m_EWSImpersonatedUser, pVal);
}

HRESULT CMailServer::Copy(IMailServer** pVal) {
  // The out pointer is cleared before anything can fail. Since a failed activation still returns
  // S_OK, callers must test the pointer and not just the result.
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  IMailServer* copy = nullptr;
  // A failed activation hands out nothing and is not an error of Copy.
  if (FAILED(qp::frame::CreateCompanion(CLSID_MailServer, IID_IMailServer, &copy)) || !copy) {
    return S_OK;
  }
  // Stored numbers already passed the same limits, so the setters keep them unchanged. A new
  // setting has to be added to this list to survive a copy.
  copy->put_AuthType(m_AuthType);
  copy->put_Password(m_Password.get());
  copy->put_Port(m_Port);
  copy->put_Protocol(m_Protocol);
  copy->put_ProxyProtocol(m_ProxyProtocol);
  copy->put_Server(m_Server.get());
  copy->put_SocksProxyPassword(m_SocksProxyPassword.get());
  copy->put_SocksProxyPort(m_SocksProxyPort);
  copy->put_SocksProxyServer(m_SocksProxyServer.get());
  copy->put_SocksProxyUser(m_SocksProxyUser.get());
  copy->put_SSLConnection(m_SSLConnection ? VARIANT_TRUE : VARIANT_FALSE);
  copy->put_SSLType(m_SSLType);
  copy->put_User(m_User.get());
  copy->put_Alias(m_Alias.get());
  copy->put_EWSImpersonatedUser(m_EWSImpersonatedUser.get());
  *pVal = copy;
  return S_OK;
}

// Builds the whole text first and allocates the BSTR once at the end; the caller frees it.
HRESULT CMailServer::ToConversationString(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  std::u16string text;
  AppendLine(text, u"Server", TextOf(m_Server));
  AppendLine(text, u"Port", Number(m_Port));
  AppendLine(text, u"AuthType", AuthTypeName(m_AuthType));
  AppendLine(text, u"User", TextOf(m_User));
  AppendLine(text, u"Password", Masked(m_Password));
  AppendLine(text, u"SSLConnection", m_SSLConnection ? u"True" : u"False");
  AppendLine(text, u"SSLType", SSLTypeName(m_SSLType));
  AppendLine(text, u"Protocol", ProtocolName(m_Protocol));
  AppendLine(text, u"SocksProxyServer", TextOf(m_SocksProxyServer));
  AppendLine(text, u"SocksProxyPort", Number(m_SocksProxyPort));
  AppendLine(text, u"SocksProxyUser", TextOf(m_SocksProxyUser));
  AppendLine(text, u"SocksProxyPassword", Masked(m_SocksProxyPassword));
  AppendLine(text, u"ProxyProtocol", ProxyProtocolName(m_ProxyProtocol));
  *pVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return S_OK;
}
