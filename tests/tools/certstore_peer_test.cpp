// The client's TLS trusts a private CA once qp-certstore added it to the
// Root store, and no longer once it removed it: Dovecot with implicit TLS,
// the component registered and activated by ProgID as a host does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "QuillpostObj.h"
#include "platform/com/activation.h"
#include "tests/support/cert_trust.h"
#include "tests/support/peers_dovecot.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::DovecotPeer;
using qp::test::RunCertStore;
using qp::test::RunProgram;

// Runs one live Dovecot through three connection attempts: before its CA is in the Root store,
// after it was added and after it was removed, expecting failure, S_OK and failure. SetUp
// registers the component first, because the ProgIDs are resolved through that registration, and
// then starts the server. Each attempt creates new server and client objects, so no object carries
// over to the next; only the store changes in between. Creation yields null when either the ProgID
// lookup or the activation fails.
template <typename T>
T* Create(const char16_t* progId, REFIID iid) {
  CLSID clsid{};
  void* object = nullptr;
  if (FAILED(CLSIDFromProgID(progId, &clsid)) || FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, &object)))
    return nullptr;
  return static_cast<T*>(object);
}

void PutText(IMailServer* server, HRESULT (STDMETHODCALLTYPE IMailServer::*put)(BSTR), const char16_t* text) {
  // The setters take a BSTR, not a plain literal. An input BSTR stays the caller's, so it is freed
  // here once the call is over.
  BSTR value = SysAllocString(text);
  (server->*put)(value);
  SysFreeString(value);
}

class TrustedByTheStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED also accepts S_FALSE, which COM returns when this thread was already initialised.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    std::string out, error;
    const std::string build = std::getenv("QP_BINARY_DIR");
    ASSERT_EQ(RunProgram({build + "/tools/qp-regsvr", build + "/QuillpostObj.so"}, "", &out), 0) << out;
    DovecotPeer::Options options;
    options.tls = true;
    dovecot_ = std::make_unique<DovecotPeer>(options);
    ASSERT_TRUE(dovecot_->Start(&error)) << error;
  }
  void TearDown() override {
    dovecot_->Stop();
    CoUninitialize();
  }

  // Connects over IMAP4 with implicit TLS; the status of Connect.
  HRESULT Connect() {
    IMailServer* server = Create<IMailServer>(u"QuillpostObj.MailServer", IID_IMailServer);
    IMailClient* client = Create<IMailClient>(u"QuillpostObj.MailClient", IID_IMailClient);
    if (!server || !client) return E_FAIL;
    PutText(server, &IMailServer::put_Server, u"localhost");
    PutText(server, &IMailServer::put_User, u"alice");
    PutText(server, &IMailServer::put_Password, u"secret");
    server->put_Port(dovecot_->ImapsPort());
    server->put_Protocol(1);
    server->put_SSLConnection(VARIANT_TRUE);
    server->put_SSLType(1);
    client->put_Timeout(30);
    HRESULT hr = client->Connect(server);
    // Only an opened session needs ending. The status returned stays that of Connect, whatever
    // Quit reports.
    if (SUCCEEDED(hr)) client->Quit();
    client->Release();
    server->Release();
    return hr;
  }

  std::unique_ptr<DovecotPeer> dovecot_;
};

TEST_F(TrustedByTheStore, AddMakesTheTestCaTrustedAndRemoveTakesItBack) {
  // Checked first, since a CA that was trusted already would make the S_OK below prove nothing.
  EXPECT_TRUE(FAILED(Connect())) << "the test CA is trusted before it was added";
  std::string out;
  ASSERT_TRUE(qp::test::TrustCertificate(dovecot_->CaCertificate(), &out)) << out;
  EXPECT_EQ(Connect(), S_OK);
  // Two spaces precede the thumbprint, so the +2 steps over them, and 40 is the length of a SHA-1
  // in hex digits.
  std::string thumb = out.substr(out.find("  ") + 2, 40);
  ASSERT_EQ(RunCertStore({"remove", thumb}, &out), 0) << out;
  EXPECT_TRUE(FAILED(Connect())) << "the test CA is still trusted after it was removed";
}

}  // namespace
