/*
 * Builds the mailbox URL from the server settings and decides whether another URL lies on the same
 * origin. The origin test reduces both URLs to scheme, host and port in OriginOf and compares the
 * parts; a URL that cannot be reduced keeps an empty scheme and so matches nothing. The text
 * helpers work on single bytes and return new strings.
 */
#include "exchange/webdav_url.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "exchange/com_text.h"

namespace qp::exchange {
namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // may hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct UrlOrigin {
  std::string scheme;
  std::string host;
  std::string port;
};

// Empty scheme when the URL is not absolute http or https.
UrlOrigin OriginOf(const std::string& url) {
  UrlOrigin origin;
  size_t colon = url.find("://");
  if (colon == std::string::npos) return origin;
  std::string scheme = Lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return origin;
  size_t start = colon + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Credentials in the authority would hide the real host.
  if (authority.find('@') != std::string::npos || authority.empty()) return origin;
  size_t portAt = authority.rfind(':');
  // The last colon starts a port unless a "]" follows it: "[::1]:8080" gives port 8080, while
  // "[::1]" keeps its colons as part of the host.
  if (portAt != std::string::npos && authority.find(']', portAt) == std::string::npos) {
    origin.port = authority.substr(portAt + 1);
    authority.resize(portAt);
  }
  if (origin.port.empty()) origin.port = scheme == "https" ? "443" : "80";
  // The scheme is set only after every check has passed, since an empty one marks the URL as
  // unusable.
  origin.scheme = scheme;
  origin.host = Lower(authority);
  return origin;
}

}  // namespace

std::string WebDavBaseUrl(IMailServer* server) {
  std::string url = SettingText(server, &IMailServer::get_Server);
  if (url.find('/') == std::string::npos) url += "/exchange/";
  if (strncasecmp(url.c_str(), "http", 4) != 0) {
    VARIANT_BOOL ssl = VARIANT_FALSE;
    bool tls = server && SUCCEEDED(server->get_SSLConnection(&ssl)) && ssl == VARIANT_TRUE;
    url = (tls ? "https://" : "http://") + url;
  }
  std::string mailbox = SettingText(server, &IMailServer::get_Alias);
  if (mailbox.empty()) mailbox = SettingText(server, &IMailServer::get_User);
  size_t slash = mailbox.find('\\');
  if (slash != std::string::npos) mailbox.erase(0, slash + 1);
  return url + mailbox;
}

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // The test against 0x80 keeps a locale from letting other bytes through as letters. A "/"
    // becomes "%2F", so an encoded name cannot add a path level.
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string TrimRightChars(std::string text, const char* set) {
  while (!text.empty() && std::strchr(set, text.back())) text.pop_back();
  return text;
}

std::string TrimSlashes(const std::string& text) {
  size_t start = text.find_first_not_of('/');
  // A text made up of slashes alone, or an empty one, ends here; "/a/b/" goes on and gives "a/b".
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of('/') - start + 1);
}

bool OnMailboxOrigin(const std::string& url, const std::string& mailbox) {
  UrlOrigin a = OriginOf(url);
  UrlOrigin b = OriginOf(mailbox);
  return !a.scheme.empty() && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace qp::exchange
