/*
 * Builds the service URL, the envelope start and the SOAP header from the server object's
 * settings. BuildEwsHeader settles on one mailbox, from the explicit setting or else from the
 * OAuth token, and uses it twice: escaped in the impersonation element and raw as the anchor. The
 * order of its steps matters: choose, drop the "null" marker, check for forbidden characters, and
 * only then write.
 */
#include "exchange/ews_envelope.h"

#include <strings.h>

#include "base/format_string.h"
#include "base/json_scan.h"
#include "base/jwt_payload.h"
#include "base/string_helpers.h"
#include "exchange/com_text.h"
#include "exchange/ews_namespaces.h"
#include "exchange/xml_escape.h"

namespace qp::exchange {
namespace {

constexpr LONG kOAuth = 3;
constexpr DWORD kInvalidParameter = 87;

bool BeginsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// Trimming quotes and blanks makes a claim that holds just "" count as absent.
std::string Claim(const std::string& payload, const char* name) {
  std::string value = JsonGetValue(payload.c_str(), name);
  return TrimChars(value, "\" \t\r\n");
}

// The login name stands for the mailbox when an OAuth token names no user
// (a token issued to an application).
void AnchorFromToken(client::HttpSession& session, IMailServer* server, std::string* anchor) {
  session.AppendToLog("Check playload ...\r\n");
  std::string token = SettingText(server, &IMailServer::get_Password);
  std::string payload = JwtGetPayload(token.c_str());
  // Either claim shows that the token belongs to a user, who needs no impersonation, so the anchor
  // stays empty.
  if (!Claim(payload, "upn").empty() || !Claim(payload, "unique_name").empty()) return;
  *anchor = SettingText(server, &IMailServer::get_User);
  session.AppendToLog(FormatString("set impersonated user to %s\r\n", anchor->c_str()));
}

}  // namespace

std::string EwsServiceUrl(IMailServer* server) {
  std::string url = SettingText(server, &IMailServer::get_Server);
  if (url.find('/') == std::string::npos) url += "/ews/exchange.asmx";
  if (!BeginsWithNoCase(url, "http")) {
    VARIANT_BOOL ssl = VARIANT_FALSE;
    if (server) server->get_SSLConnection(&ssl);
    url = (ssl == VARIANT_TRUE ? "https://" : "http://") + url;
  }
  return url;
}

std::string EwsEnvelopeStart() {
  return FormatString("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"%s\" xmlns:t=\"%s\">",
                      kSoapEnvelopeNamespace, kEwsTypesNamespace);
}

bool BuildEwsHeader(client::HttpSession& session, bool exchange2013, EwsHeader* header) {
  IMailServer* server = session.Server();
  header->text = FormatString("<s:Header><t:RequestServerVersion Version=\"%s\"/>",
                              exchange2013 ? "Exchange2013" : "Exchange2007_SP1");
  LONG authType = SettingNumber(server, &IMailServer::get_AuthType);
  std::string& anchor = header->anchor;
  anchor = SettingText(server, &IMailServer::get_EWSImpersonatedUser);
  session.AppendToLog(FormatString("Start to create EWS header, current impersonated user is: %s, authType: %d\r\n",
                                   anchor.c_str(), static_cast<int>(authType)));
  // An explicit impersonated user wins; the token is looked at only for OAuth with that setting
  // empty.
  if (anchor.empty() && authType == kOAuth) AnchorFromToken(session, server, &anchor);
  TrimChars(anchor, " \r\n\t<>\"");
  // "null" in any case switches impersonation off. It has to be tested after the token step:
  // cleared earlier, the setting would look empty and the login name would take its place.
  if (strcasecmp(anchor.c_str(), "null") == 0) {
    anchor.clear();
    session.AppendToLog("Empty impersonated user based null special\r\n");
  }
  // The explicit length of 3 keeps the NUL in the set, which a plain C string would end at. The
  // anchor also goes into an HTTP header, where a line break would start a new header line.
  if (anchor.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    session.SetNativeError(kInvalidParameter, "EWSImpersonatedUser");
    return false;
  }
  if (!anchor.empty()) {
    session.AppendToLog("Create Impersonation header\r\n");
    header->text += "<t:ExchangeImpersonation><t:ConnectingSID><t:PrincipalName>" + XmlEscape(anchor) +
                    "</t:PrincipalName></t:ConnectingSID></t:ExchangeImpersonation>";
  }
  header->text += "</s:Header>";
  return true;
}

}  // namespace qp::exchange
