// The folder methods by name where no server is needed: argument checks in
// their order, the refusals of the protocols without folders, and the
// folder-name conversions.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "frame/com_object.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "tests/client/support/script_host.h"
#include "tests/frame/loaded_module.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Long;
using qp::test::Object;
using qp::test::ScriptHost;
using qp::test::Text;
using qp::test::Var;

// Drives CMailClient by method name through a ScriptHost, with a connection that exists only as a
// bare socket. ConnectAs sets the protocol number on a MailServer object and calls Connect, whose
// back end is swapped for one that reports success at once. The tests then compare the HRESULT,
// the scode and the description the host kept from the call. Protocol 0 is refused as POP3, 1 is
// the IMAP4 case in which arguments get checked, and 2 belongs to the HTTP group.
VARIANT NullText() {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  v.bstrVal = nullptr;
  return v;
}

// The socket is created but never connected, and the server object is ignored. Returning true lets
// Connect succeed without any login exchange.
bool GiveSocket(CMailClient& client, IMailServer*) {
  client.m_Socket = ::socket(AF_INET, SOCK_STREAM, 0);
  return true;
}

class ImapFoldersDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.ok());
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    // COM has to be initialized on this thread before CoCreateInstance below, and the module
    // registered before its class ids can be found.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(qp::frame::CreateObject<CMailClient>(nullptr, IID_IMailClient, client_.put_void()), S_OK);
    host_ = std::make_unique<ScriptHost>(client_.get());
    ASSERT_EQ(CoCreateInstance(CLSID_Imap4Folder, nullptr, CLSCTX_ALL, IID_IImap4Folder, folder_.put_void()), S_OK);
  }
  void TearDown() override {
    // The back end is a static setting of CMailClient and outlives the fixture, so it is reset
    // here or it would reach the next test.
    CMailClient::SetConnectBackEndForTesting(nullptr);
    // The host and the interface pointers are let go before CoUninitialize, because COM objects
    // must not be released after the apartment has closed.
    host_.reset();
    folder_.Reset();
    client_.Reset();
    CoUninitialize();
  }
  // The back end must be in place before Connect is called. A failed ASSERT in here leaves only
  // this helper, so the calling test would carry on unconnected.
  void ConnectAs(LONG protocol) {
    CMailClient::SetConnectBackEndForTesting(&GiveSocket);
    ComPtr<IMailServer> server;
    ASSERT_EQ(CoCreateInstance(CLSID_MailServer, nullptr, CLSCTX_ALL, IID_IMailServer, server.put_void()), S_OK);
    ScriptHost(server.get()).Put("Protocol", Long(protocol));
    ASSERT_EQ(host_->Call("Connect", {Object(server.get())}), S_OK) << host_->description;
  }
  // The call's status and its error text.
  std::string Outcome(HRESULT hr) { return std::to_string(static_cast<uint32_t>(hr)) + " " + host_->description; }

  qp::test::LoadedModule module_;
  ComPtr<IMailClient> client_;
  std::unique_ptr<ScriptHost> host_;
  ComPtr<IImap4Folder> folder_;
};

TEST_F(ImapFoldersDispatch, Pop3RefusesEveryFolderMethod) {
  ConnectAs(0);
  // The status is printed in decimal: 0x80020009 becomes 2147614729.
  const std::string refused = std::to_string(static_cast<uint32_t>(DISP_E_EXCEPTION)) +
                              " Mail Server: -ERR POP3 protocol doesn't support the operation(";
  Var out;
  // The call runs as the argument of Outcome, so the description read inside is the one this very
  // call left.
  EXPECT_EQ(Outcome(host_->Call("GetFolderList", {}, &out.v)), refused + "IMAP4Folders)!\r\n");
  EXPECT_EQ(Outcome(host_->Call("RefreshFolders")), refused + "IMAP4Folders)!\r\n");
  EXPECT_EQ(Outcome(host_->Call("CreateFolder", {Object(nullptr), Text("x")}, &out.v)), refused + "CreateFolder)!\r\n");
  EXPECT_EQ(Outcome(host_->Call("DeleteFolder", {Object(folder_.get())})), refused + "DeleteFolder)!\r\n");
  EXPECT_EQ(Outcome(host_->Call("RenameFolder", {Object(folder_.get()), Text("x")})), refused + "RenameFolder)!\r\n");
  EXPECT_EQ(Outcome(host_->Call("SelectFolder", {Object(folder_.get())})), refused + "SelectFolder)!\r\n");
  // The word in parentheses is not always the method's name: SubscribeFolder reports Subscribe,
  // and GetFolderList and RefreshFolders both report IMAP4Folders.
  EXPECT_EQ(Outcome(host_->Call("SubscribeFolder", {Object(folder_.get())})), refused + "Subscribe)!\r\n");
  EXPECT_EQ(Outcome(host_->Call("UnsubscribeFolder", {Object(folder_.get())})), refused + "Unsubscribe)!\r\n");
}

TEST_F(ImapFoldersDispatch, PublicFoldersOnlyForExchangeWebServices) {
  ConnectAs(1);
  Var out;
  EXPECT_EQ(host_->Call("QueryEWSPublicFolders", {}, &out.v), DISP_E_EXCEPTION);
  // A protocol refusal repeats DISP_E_EXCEPTION as its scode, whereas a bad argument carries
  // 0x80070057.
  EXPECT_EQ(static_cast<uint32_t>(host_->scode), 0x80020009u);
  EXPECT_EQ(host_->description,
            "Mail Server: 500 POP3/IMAP4/WebDAV protocol doesn't support the operation(Public Folders)!\r\n");
  EXPECT_EQ(host_->Call("GetEWSPublicFolderList", {}, &out.v), DISP_E_EXCEPTION);
  EXPECT_NE(host_->description.find("(Public Folders)"), std::string::npos);
}

TEST_F(ImapFoldersDispatch, HttpProtocolsRefuseSubscriptions) {
  ConnectAs(2);
  EXPECT_EQ(host_->Call("SubscribeFolder", {Object(folder_.get())}), DISP_E_EXCEPTION);
  EXPECT_EQ(host_->description,
            "Mail Server: 500 Ms Graph API, Exchange Web Service or WebDAV doesn't support the operation(Subscribe)!\r\n");
}

TEST_F(ImapFoldersDispatch, ArgumentsCheckedInOrderBeforeAnyTraffic) {
  ConnectAs(1);  // the socket stands for a server that never answers
  struct Row {
    const char* method;
    bool withFolder;
    const char* name;
    const char* label;
  } rows[] = {
      {"CreateFolder", false, "", "CreateFolder [FolderName]"},
      {"CreateFolder", false, "a/b", "CreateFolder [FolderName]"},
      {"CreateFolder", false, "C:", "CreateFolder [FolderName]"},
      {"CreateFolder", false, "say \"x\"", "CreateFolder [FolderName]"},
      {"CreateFolder", false, "back\\slash", "CreateFolder [FolderName]"},
      {"CreateFolder", false, "x\r\nA0002 DELETE INBOX", "CreateFolder [FolderName]"},
      {"RenameFolder", false, "", "RenameFolder [NewName]"},  // the name is checked first
      {"RenameFolder", false, "ok", "RenameFolder [oFolder]"},
      {"RenameFolder", true, "a|b", "RenameFolder [NewName]"},
  };
  for (const Row& r : rows) {
    Var out;
    // For CreateFolder a null parent means the top level, so only the name can be at fault. For
    // RenameFolder null is itself an error, which is how the rows show that the name is looked at
    // first.
    std::vector<VARIANT> args = {Object(r.withFolder ? folder_.get() : nullptr), Text(r.name)};
    // CreateFolder hands back a folder and needs a result slot; RenameFolder gets none. The
    // std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(host_->Call(r.method, args, r.method == std::string("CreateFolder") ? &out.v : nullptr),
              DISP_E_EXCEPTION)
        << r.name;
    // 0x80070057 is E_INVALIDARG, the HRESULT form of Win32 error 87 (0x57).
    EXPECT_EQ(static_cast<uint32_t>(host_->scode), 0x80070057u) << r.name;
    EXPECT_NE(host_->description.find(r.label), std::string::npos) << r.name << ": " << host_->description;
  }
  for (const char* method : {"DeleteFolder", "SelectFolder", "SubscribeFolder", "UnsubscribeFolder"}) {
    EXPECT_EQ(host_->Call(method, {Object(nullptr)}), DISP_E_EXCEPTION);
    EXPECT_EQ(static_cast<uint32_t>(host_->scode), 0x80070057u) << method;
    EXPECT_NE(host_->description.find(std::string(method) + " [oFolder]"), std::string::npos) << method;
  }
  EXPECT_EQ(host_->Get("PreviousCommand"), "") << "nothing was sent";
}

TEST_F(ImapFoldersDispatch, FolderNameConversions) {
  struct Row {
    const char* text;
    const char* encoded;
  } rows[] = {{"", ""}, {"INBOX", "INBOX"}, {"M\xc3\xa4rz & mehr", "M&AOQ-rz &- mehr"}, {"\xe2\x82\xac/x", "&IKw-/x"}};
  // In the third row U+00E4 splits into the six-bit groups 0, 14 and 16, giving AOQ, and the
  // ampersand becomes "&-". Each row is run in both directions.
  for (const Row& r : rows) {
    Var encoded, decoded;
    ASSERT_EQ(host_->Call("EncodeImap4FolderName", {Text(r.text)}, &encoded.v), S_OK);
    EXPECT_EQ(qp::test::U8(encoded.v.bstrVal), r.encoded);
    ASSERT_EQ(host_->Call("DecodeImap4FolderName", {Text(r.encoded)}, &decoded.v), S_OK);
    EXPECT_EQ(qp::test::U8(decoded.v.bstrVal), r.text);
  }
  for (const char* method : {"EncodeImap4FolderName", "DecodeImap4FolderName"}) {
    Var out;
    // A BSTR variant with a null pointer is refused, while the empty text of the first row above
    // converts to empty text.
    EXPECT_EQ(host_->Call(method, {NullText()}, &out.v), DISP_E_EXCEPTION);
    EXPECT_EQ(static_cast<uint32_t>(host_->scode), 0x80070057u) << method;
    EXPECT_NE(host_->description.find(std::string(method) + " [FolderName]"), std::string::npos);
  }
}

}  // namespace
