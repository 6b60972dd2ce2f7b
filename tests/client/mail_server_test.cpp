// MailServer: defaults, clamping setters, the boolean rule, strings, the
// description for the transcript, and Copy through activation.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "client/mail_server.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::U16;
using qp::test::U8;

// Creates the object directly from its class, without a registry lookup. Copy does go through
// activation, so a test can have a working server whose Copy finds no class.
ComPtr<IMailServer> NewServer() {
  ComPtr<IMailServer> server;
  EXPECT_EQ(qp::frame::CreateObject<CMailServer>(nullptr, IID_IMailServer, server.put_void()), S_OK);
  return server;
}

// Frees the string it is given, so each getter result may be passed here once. Null gives
// "(null)", which keeps a missing string apart from an empty one.
std::string TakeText(BSTR text) {
  std::string out = text ? U8(std::u16string(text, SysStringLen(text))) : "(null)";
  SysFreeString(text);
  return out;
}

using LongGetter = HRESULT (STDMETHODCALLTYPE IMailServer::*)(LONG*);
using TextGetter = HRESULT (STDMETHODCALLTYPE IMailServer::*)(BSTR*);

// Maps the property names used in the case table to their getters. NullOutPointersAreRefused walks
// the same map, so a new entry is also checked with a null pointer.
const std::map<std::string, LongGetter> kLongs = {
    {"AuthType", &IMailServer::get_AuthType},         {"Port", &IMailServer::get_Port},
    {"Protocol", &IMailServer::get_Protocol},         {"ProxyProtocol", &IMailServer::get_ProxyProtocol},
    {"SocksProxyPort", &IMailServer::get_SocksProxyPort}, {"SSLType", &IMailServer::get_SSLType},
};
// ToConversationString has the same signature as the text getters, so the description is read and
// compared like a property.
const std::map<std::string, TextGetter> kTexts = {
    {"Password", &IMailServer::get_Password},
    {"Server", &IMailServer::get_Server},
    {"SocksProxyPassword", &IMailServer::get_SocksProxyPassword},
    {"SocksProxyServer", &IMailServer::get_SocksProxyServer},
    {"SocksProxyUser", &IMailServer::get_SocksProxyUser},
    {"User", &IMailServer::get_User},
    {"Alias", &IMailServer::get_Alias},
    {"EWSImpersonatedUser", &IMailServer::get_EWSImpersonatedUser},
    {"ToConversationString", &IMailServer::ToConversationString},
};

// Any readable member as text: numbers in decimal, the flag as TRUE/FALSE.
std::string Read(IMailServer* server, const std::string& name) {
  // A name found in neither map is read as SSLConnection, so a new property needs an entry in one
  // of them.
  if (auto it = kLongs.find(name); it != kLongs.end()) {
    // -999 is a value no row expects, so a getter that does not write is noticed.
    LONG value = -999;
    EXPECT_EQ((server->*it->second)(&value), S_OK);
    return std::to_string(value);
  }
  if (auto it = kTexts.find(name); it != kTexts.end()) {
    BSTR value = nullptr;
    EXPECT_EQ((server->*it->second)(&value), S_OK);
    return TakeText(value);
  }
  // 7 is not a valid VARIANT_BOOL. If it is left in place, or the getter returns 1, the result is
  // "?", which matches neither expected word.
  VARIANT_BOOL flag = 7;
  EXPECT_EQ(server->get_SSLConnection(&flag), S_OK);
  return flag == VARIANT_TRUE ? "TRUE" : flag == VARIANT_FALSE ? "FALSE" : "?";
}

// Null and "" are passed on as different values. For Password the difference can be seen: "" is
// described as ****** while null leaves the line blank.
void PutText(IMailServer* server, HRESULT (STDMETHODCALLTYPE IMailServer::*put)(BSTR), const char* text) {
  BSTR value = text ? SysAllocString(U16(text).c_str()) : nullptr;
  EXPECT_EQ((server->*put)(value), S_OK);
  SysFreeString(value);
}

// The description of a new object, with some lines replaced.
std::string Description(const std::map<int, std::string>& changed = {}) {
  // The position of a line is its key in changed: 0 is Server, 4 is Password, 11 is
  // SocksProxyPassword and 12 is ProxyProtocol. Adding or moving a line here shifts the keys used
  // by the rows below.
  std::vector<std::string> lines = {
      "Server: ",         "Port: 110",           "AuthType: AuthLogin",   "User: ",
      "Password: ",       "SSLConnection: False", "SSLType: ConnectSSLAuto", "Protocol: Pop3",
      "SocksProxyServer: ", "SocksProxyPort: 1080", "SocksProxyUser: ",     "SocksProxyPassword: ",
      "ProxyProtocol: Socks5"};
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto it = changed.find(static_cast<int>(i));
    // A replacement stands for the whole line, label included, as in {1, "Port: 993"}. The line
    // break is added here and also follows the last line.
    text += (it != changed.end() ? it->second : lines[i]) + "\r\n";
  }
  return text;
}

// A new activated copy, checked to be another object.
ComPtr<IMailServer> CopyOf(IMailServer* server) {
  ComPtr<IMailServer> copy;
  // A failed copy is recorded but still returned, perhaps as null, so whoever reads it must test
  // the pointer first.
  EXPECT_EQ(server->Copy(copy.put()), S_OK);
  EXPECT_TRUE(copy);
  EXPECT_NE(copy.get(), server);
  return copy;
}

// Every value away from its default; the password empty, the proxy password null.
void SetAll(IMailServer* s) {
  // The numbers must lie within each setter's range, or the setter would store its default and the
  // copy tests would prove less. AuthType 2, for instance, is inside 0 to 3.
  s->put_AuthType(2);
  // An empty password is still a password and is described as ******. SocksProxyPassword is never
  // put here, so its line stays blank; a copy that turned null into "" would show ****** there.
  PutText(s, &IMailServer::put_Password, "");
  s->put_Port(995);
  s->put_Protocol(1);
  s->put_ProxyProtocol(2);
  PutText(s, &IMailServer::put_Server, "mail.example.com");
  s->put_SocksProxyPort(8080);
  PutText(s, &IMailServer::put_SocksProxyServer, "proxy.example.com");
  PutText(s, &IMailServer::put_SocksProxyUser, "pu");
  s->put_SSLConnection(VARIANT_TRUE);
  s->put_SSLType(2);
  PutText(s, &IMailServer::put_User, "alice");
  PutText(s, &IMailServer::put_Alias, "team");
  PutText(s, &IMailServer::put_EWSImpersonatedUser, "bob");
}

// Each row prepares a new object and names the object to read: the object
// itself or, for Copy, its copy.
struct Case {
  // Printed with a failed comparison to tell which row it was.
  const char* what;
  // Returns an owning pointer because a copy has no other holder and must live until it has been
  // read.
  std::function<ComPtr<IMailServer>(IMailServer*)> setup;
  // Must be a name that Read knows, since it selects the getter.
  const char* property;
  std::string expected;
};

// The statements refer to the object as s and may be several, separated by semicolons. A comma
// outside parentheses would split the macro argument. The result is another reference to the same
// object, so the original is what gets read, even in the row that makes and changes a copy.
#define SET(expr) [](IMailServer* s) { expr; return ComPtr<IMailServer>::Share(s); }
// The statements run before the copy is taken, so the copy has to carry their effect. With no
// statements it copies a new object.
#define COPY(expr) [](IMailServer* s) { expr; return CopyOf(s); }
// For the rows that read defaults: no setter is called, and the object itself is returned.
const auto kNothing = [](IMailServer* s) { return ComPtr<IMailServer>::Share(s); };

// The range rows pair a value just outside a limit with the limit itself: AuthType 4 falls back to
// 0 while 3 is kept, and Port -5 becomes 110 while 0 is kept. The fallback is the property's
// default, not always 0: ProxyProtocol 3 becomes 1. The description rows compare the full text, so
// a change to a line they do not name also fails them.
const Case kCases[] = {
    // A new object.
    {"default Port", kNothing, "Port", "110"},
    {"default SocksProxyPort", kNothing, "SocksProxyPort", "1080"},
    {"default ProxyProtocol", kNothing, "ProxyProtocol", "1"},
    {"default AuthType", kNothing, "AuthType", "0"},
    {"default Protocol", kNothing, "Protocol", "0"},
    {"default SSLType", kNothing, "SSLType", "0"},
    {"default SSLConnection", kNothing, "SSLConnection", "FALSE"},
    {"default Server", kNothing, "Server", ""},
    {"default User", kNothing, "User", ""},
    {"default Password", kNothing, "Password", ""},
    {"default Alias", kNothing, "Alias", ""},
    {"default EWSImpersonatedUser", kNothing, "EWSImpersonatedUser", ""},
    {"default SocksProxyServer", kNothing, "SocksProxyServer", ""},
    {"default SocksProxyUser", kNothing, "SocksProxyUser", ""},
    {"default SocksProxyPassword", kNothing, "SocksProxyPassword", ""},
    {"default description", kNothing, "ToConversationString", Description()},
    // Clamping setters.
    {"AuthType 4", SET(s->put_AuthType(4)), "AuthType", "0"},
    {"AuthType -1", SET(s->put_AuthType(-1)), "AuthType", "0"},
    {"AuthType 3", SET(s->put_AuthType(3)), "AuthType", "3"},
    {"Protocol 5", SET(s->put_Protocol(5)), "Protocol", "0"},
    {"Protocol -1", SET(s->put_Protocol(-1)), "Protocol", "0"},
    {"Protocol 4", SET(s->put_Protocol(4)), "Protocol", "4"},
    {"ProxyProtocol 3", SET(s->put_ProxyProtocol(3)), "ProxyProtocol", "1"},
    {"ProxyProtocol -1", SET(s->put_ProxyProtocol(-1)), "ProxyProtocol", "1"},
    {"ProxyProtocol 0", SET(s->put_ProxyProtocol(0)), "ProxyProtocol", "0"},
    {"SSLType 3", SET(s->put_SSLType(3)), "SSLType", "0"},
    {"SSLType -1", SET(s->put_SSLType(-1)), "SSLType", "0"},
    {"SSLType 2", SET(s->put_SSLType(2)), "SSLType", "2"},
    {"Port -5", SET(s->put_Port(-5)), "Port", "110"},
    {"Port 0", SET(s->put_Port(0)), "Port", "0"},
    {"Port 995", SET(s->put_Port(995)), "Port", "995"},
    {"SocksProxyPort -1", SET(s->put_SocksProxyPort(-1)), "SocksProxyPort", "1080"},
    {"SocksProxyPort 0", SET(s->put_SocksProxyPort(0)), "SocksProxyPort", "0"},
    // Only VARIANT_TRUE sets the flag; anything else clears it.
    {"SSLConnection 1", SET(s->put_SSLConnection(1)), "SSLConnection", "FALSE"},
    {"SSLConnection -1", SET(s->put_SSLConnection(VARIANT_TRUE)), "SSLConnection", "TRUE"},
    {"SSLConnection 1 after -1", SET(s->put_SSLConnection(VARIANT_TRUE); s->put_SSLConnection(1)),
     "SSLConnection", "FALSE"},
    // Strings: a copy in, a new copy out, null back to empty.
    {"Server set", SET(PutText(s, &IMailServer::put_Server, "mail.example.com")), "Server", "mail.example.com"},
    {"Server cleared",
     SET(PutText(s, &IMailServer::put_Server, "x"); PutText(s, &IMailServer::put_Server, nullptr)), "Server", ""},
    {"EWSImpersonatedUser set", SET(PutText(s, &IMailServer::put_EWSImpersonatedUser, "bob")),
     "EWSImpersonatedUser", "bob"},
    // The description: names of the values, passwords masked, no alias.
    {"description with both passwords",
     SET(PutText(s, &IMailServer::put_Password, "s3cret"); PutText(s, &IMailServer::put_SocksProxyPassword, "pr0xy")),
     "ToConversationString", Description({{4, "Password: ******"}, {11, "SocksProxyPassword: ******"}})},
    {"description with an empty password", SET(PutText(s, &IMailServer::put_Password, "")), "ToConversationString",
     Description({{4, "Password: ******"}})},
    {"description of settings",
     SET(PutText(s, &IMailServer::put_Server, "imap.example.com"); s->put_Port(993);
         PutText(s, &IMailServer::put_User, "alice"); PutText(s, &IMailServer::put_Alias, "shared");
         s->put_SSLConnection(VARIANT_TRUE); PutText(s, &IMailServer::put_SocksProxyServer, "proxy");
         s->put_SocksProxyPort(3128); PutText(s, &IMailServer::put_SocksProxyUser, "pu")),
     "ToConversationString",
     Description({{0, "Server: imap.example.com"}, {1, "Port: 993"}, {3, "User: alice"},
                  {5, "SSLConnection: True"}, {8, "SocksProxyServer: proxy"}, {9, "SocksProxyPort: 3128"},
                  {10, "SocksProxyUser: pu"}})},
    {"AuthType 1 named", SET(s->put_AuthType(1)), "ToConversationString", Description({{2, "AuthType: AuthCRAM5"}})},
    {"AuthType 2 named", SET(s->put_AuthType(2)), "ToConversationString", Description({{2, "AuthType: AuthNTLM"}})},
    {"AuthType 3 named", SET(s->put_AuthType(3)), "ToConversationString",
     Description({{2, "AuthType: AuthXOAUTH2"}})},
    {"SSLType 1 named", SET(s->put_SSLType(1)), "ToConversationString", Description({{6, "SSLType: ConnectSSL"}})},
    {"SSLType 2 named", SET(s->put_SSLType(2)), "ToConversationString", Description({{6, "SSLType: ConnectTLS"}})},
    {"Protocol 1 named", SET(s->put_Protocol(1)), "ToConversationString", Description({{7, "Protocol: Imap4"}})},
    {"Protocol 2 named", SET(s->put_Protocol(2)), "ToConversationString",
     Description({{7, "Protocol: Exchange Web Service"}})},
    {"Protocol 3 named", SET(s->put_Protocol(3)), "ToConversationString",
     Description({{7, "Protocol: Exchange WebDAV"}})},
    {"Protocol 4 named", SET(s->put_Protocol(4)), "ToConversationString",
     Description({{7, "Protocol: Microsoft Graph Api"}})},
    {"ProxyProtocol 0 named", SET(s->put_ProxyProtocol(0)), "ToConversationString",
     Description({{12, "ProxyProtocol: Socks4"}})},
    {"ProxyProtocol 2 named", SET(s->put_ProxyProtocol(2)), "ToConversationString",
     Description({{12, "ProxyProtocol: Http"}})},
    // Copy: a new object through activation with every value, null strings still null.
    {"copy of a new object", COPY(), "ToConversationString", Description()},
    {"copy of every value", COPY(SetAll(s)), "ToConversationString",
     Description({{0, "Server: mail.example.com"}, {1, "Port: 995"}, {2, "AuthType: AuthNTLM"}, {3, "User: alice"},
                  {4, "Password: ******"}, {5, "SSLConnection: True"}, {6, "SSLType: ConnectTLS"},
                  {7, "Protocol: Imap4"}, {8, "SocksProxyServer: proxy.example.com"}, {9, "SocksProxyPort: 8080"},
                  {10, "SocksProxyUser: pu"}, {12, "ProxyProtocol: Http"}})},
    {"copy of Alias", COPY(SetAll(s)), "Alias", "team"},
    {"copy of EWSImpersonatedUser", COPY(SetAll(s)), "EWSImpersonatedUser", "bob"},
    {"copy of the passwords",
     COPY(PutText(s, &IMailServer::put_Password, "pw"); PutText(s, &IMailServer::put_SocksProxyPassword, "ppw")),
     "SocksProxyPassword", "ppw"},
    {"copy changed, original kept",
     SET(SetAll(s); ComPtr<IMailServer> c = CopyOf(s); PutText(c.get(), &IMailServer::put_Server, "other");
         c->put_Port(1); c->put_SSLConnection(VARIANT_FALSE)),
     "ToConversationString",
     Description({{0, "Server: mail.example.com"}, {1, "Port: 995"}, {2, "AuthType: AuthNTLM"}, {3, "User: alice"},
                  {4, "Password: ******"}, {5, "SSLConnection: True"}, {6, "SSLType: ConnectTLS"},
                  {7, "Protocol: Imap4"}, {8, "SocksProxyServer: proxy.example.com"}, {9, "SocksProxyPort: 8080"},
                  {10, "SocksProxyUser: pu"}, {12, "ProxyProtocol: Http"}})},
};

// Copy goes through activation, so the built module is registered first.
TEST(MailServer, EdgeCases) {
  qp::test::LoadedModule module;
  ASSERT_TRUE(module.ok());
  // Without this the COPY rows would get a null object, because Copy returns S_OK even when the
  // class cannot be found.
  ASSERT_EQ(module.DllRegisterServer(), S_OK);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  for (const Case& c : kCases) {
    // Each row starts from defaults, so the order of the rows does not matter. The pointers are
    // released at the end of each pass, before the apartment closes below.
    ComPtr<IMailServer> server = NewServer();
    ASSERT_TRUE(server);
    ComPtr<IMailServer> target = c.setup(server.get());
    // A failed Copy leads here. The row is reported and skipped, so Read never calls through null
    // and the remaining rows still run.
    if (!target) {
      ADD_FAILURE() << c.what << ": nothing to read";
      continue;
    }
    EXPECT_EQ(Read(target.get(), c.property), c.expected) << c.what;
  }
  CoUninitialize();
}

TEST(MailServer, NullOutPointersAreRefused) {
  ComPtr<IMailServer> server = NewServer();
  // Going through the maps covers each number and text getter, ToConversationString included. The
  // flag getter and Copy have other signatures and are checked separately below.
  for (const auto& [name, get] : kLongs) EXPECT_EQ((server.get()->*get)(nullptr), E_POINTER) << name;
  for (const auto& [name, get] : kTexts) EXPECT_EQ((server.get()->*get)(nullptr), E_POINTER) << name;
  EXPECT_EQ(server->get_SSLConnection(nullptr), E_POINTER);
  // The pointer is refused even though this test opens no apartment, unlike a failed activation,
  // which Copy reports as S_OK.
  EXPECT_EQ(server->Copy(nullptr), E_POINTER);
}

// Runs in a process of its own: nothing is registered in its platform home.
TEST(MailServer, CopyWithoutActivationGivesNothingAndSucceeds) {
  ComPtr<IMailServer> server = NewServer();
  ComPtr<IMailServer> copy;
  // Success does not mean that a copy exists: callers of Copy have to test the pointer, not the
  // result code.
  EXPECT_EQ(server->Copy(copy.put()), S_OK) << "no apartment";
  EXPECT_FALSE(copy);
  // With the apartment open the first cause is gone, so the next call fails for the missing
  // registration alone.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(server->Copy(copy.put()), S_OK) << "class not registered";
  EXPECT_FALSE(copy);
  // Should a copy have been made after all, it is released while the apartment is still open.
  copy.Reset();
  CoUninitialize();
}

}  // namespace
