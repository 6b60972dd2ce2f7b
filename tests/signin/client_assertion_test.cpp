// RS256 signatures and JWT client assertions made with a PEM key and with
// a Certificate's key, checked by openssl and python3's jwt; certificates
// a host names by a number that no live certificate has are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "tests/signin/support/signin_host.h"
#include "tests/signin/support/uidl_host.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Bstr;
using qp::test::Python;
using qp::test::Taken;

// Signs texts and builds client assertions through parser_, then has independent tools judge the
// results. SetUp makes one RSA key with a self-signed certificate and derives from them the public
// keys and two PFX files, one of them without the private key. The tests hand over the PEM text or
// a loaded certificate, and CheckAssertion verifies the returned token with openssl and reads its
// claims with Python. This audience contains the tenant contoso.example, so a token that goes
// through CheckAssertion has to be created for that tenant.
constexpr const char* kAudience = "https://login.microsoftonline.com/contoso.example/oauth2/v2.0/token";

// The claims and header python3's jwt reads from a token it verified
// against the public key, one "name=value" a line.
constexpr const char* kJwtClaims = R"(
import sys, jwt
token = sys.argv[2]
claims = jwt.decode(token, open(sys.argv[1]).read(), algorithms=["RS256"], audience=sys.argv[3])
head = jwt.get_unverified_header(token)
for k in ("exp", "iat", "nbf", "iss", "sub", "jti"):
    print(k + "=" + str(claims[k]))
print("x5t=" + head["x5t#S256"])
)";

// An ICertificate of the host's own making, whose handle is any number it likes.
class ForeignCertificate : public ICertificate {
 public:
  // The number is stored unchecked, so a test can present zero, a made-up value, an address or
  // another certificate's handle.
  explicit ForeignCertificate(ULONGLONG handle) : handle_(handle) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ICertificate ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // These objects live on the test's stack, so the counts are constants and Release never destroys
  // anything. QueryInterface can hand out this without counting for the same reason.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE AddToStore(LONG, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindCertId(ULONGLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindCertIdInStore(ULONGLONG, ULONG, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindSubject(BSTR, LONG, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Load(VARIANT, BSTR, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadFromFile(BSTR, BSTR, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unload() override { return E_NOTIMPL; }
  // It claims to hold a certificate, so a refusal has to come from the number and not from this
  // flag.
  HRESULT STDMETHODCALLTYPE get_HasCertificate(VARIANT_BOOL* v) override { return *v = VARIANT_TRUE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Store(ULONGLONG* v) override { return *v = handle_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Handle(ULONGLONG* v) override { return *v = handle_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handle(ULONGLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SerialNumber(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_SerialNumber(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Subject(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Subject(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Base64Thumbprint(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Thumbprint(BSTR*) override { return E_NOTIMPL; }
  // A thumbprint is available as well, so its absence cannot be what stops an assertion. The
  // caller owns the string.
  HRESULT STDMETHODCALLTYPE get_Base64SHA256Thumbprint(BSTR* v) override {
    return *v = SysAllocString(u"foreign"), S_OK;
  }

 private:
  ULONGLONG handle_;
};

class ClientAssertionTest : public qp::test::UidlHost {
 protected:
  void SetUp() override {
    UidlHost::SetUp();
    parser_ = Make<ISimpleJsonParser>(CLSID_SimpleJsonParser, IID_ISimpleJsonParser);
    ASSERT_TRUE(parser_);
    // -nodes leaves the key file unencrypted, so its text can be passed directly as the PEM
    // argument.
    Tool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir_.file("k.pem"), "-out",
          dir_.file("c.pem"), "-days", "2", "-subj", "/CN=Assertion Signer"});
    // The public half is taken once from the private key and once from the certificate. Both are
    // the same key, but each test checks against the file that matches its own source of the key.
    Tool({"openssl", "pkey", "-in", dir_.file("k.pem"), "-pubout", "-out", dir_.file("pub.pem")});
    Tool({"openssl", "x509", "-in", dir_.file("c.pem"), "-pubkey", "-noout", "-out", dir_.file("certpub.pem")});
    // The export password has to match the one Loaded passes.
    Tool({"openssl", "pkcs12", "-export", "-inkey", dir_.file("k.pem"), "-in", dir_.file("c.pem"), "-out",
          dir_.file("c.pfx"), "-passout", "pass:p"});
    // -nokeys leaves the private key out: the file loads as a certificate that cannot sign.
    Tool({"openssl", "pkcs12", "-export", "-nokeys", "-in", dir_.file("c.pem"), "-out", dir_.file("nokey.pfx"),
          "-passout", "pass:p"});
  }
  void TearDown() override {
    // The parser is let go before the base class tears its host down, so that no object of the
    // test outlives it.
    parser_.Reset();
    UidlHost::TearDown();
  }
  // gtest's ASSERT_EQ returns from the function it stands in, which is why this one has to be
  // void.
  static void Tool(const std::vector<std::string>& argv) {
    std::string out;
    ASSERT_EQ(qp::test::RunProgram(argv, "", &out), 0) << argv[0] << " " << argv[1];
  }
  ComPtr<ICertificate> Loaded(const char* pfx) {
    auto cert = Make<ICertificate>(CLSID_Certificate, IID_ICertificate);
    EXPECT_EQ(cert->LoadFromFile(Bstr(dir_.file(pfx)), Bstr("p"), 4096), S_OK);
    return cert;
  }
  // openssl's verdict on a base64url signature of the text.
  bool OpensslVerifies(const std::string& publicKey, const std::string& text, const std::string& signature) {
    const std::string bytes = Base64UrlDecode(signature.c_str());
    qp::test::WriteFile(dir_.file("in.txt"), text);
    qp::test::WriteFile(dir_.file("sig.bin"), bytes);
    std::string out;
    // A signature that decodes to nothing fails here without a run of openssl. Otherwise exit code
    // 0 is the verdict that signature, text and key belong together.
    return !bytes.empty() && qp::test::RunProgram({"openssl", "dgst", "-sha256", "-verify", publicKey,
                                                   "-signature", dir_.file("sig.bin"), dir_.file("in.txt")},
                                                  "", &out) == 0;
  }
  // Checks the assertion's shape and claims; gives its jti.
  std::string CheckAssertion(const std::string& token, const std::string& publicKey, const std::string& thumb) {
    // The parts of a JWT are base64url without padding, so none of these three characters may
    // appear.
    EXPECT_EQ(token.find_first_of("=+/"), std::string::npos);
    // The signature covers everything before the last dot: for "h.p.s" the signed text is "h.p"
    // and the signature is "s".
    const size_t dot = token.rfind('.');
    EXPECT_TRUE(OpensslVerifies(publicKey, token.substr(0, dot), token.substr(dot + 1)));
    const std::string header = Base64UrlDecode(token.substr(0, token.find('.')).c_str());
    // Compared as exact text, including the space before the thumbprint's name, so a change in how
    // the header is written shows up even if the JSON means the same.
    EXPECT_EQ(header, "{\"alg\":\"RS256\",\"typ\":\"JWT\", \"x5t#S256\":\"" + thumb + "\"}");
    // jwt.decode raises when the signature, the audience or the expiry is wrong, so the claims are
    // printed only for a token it accepted.
    std::string claims = Python(kJwtClaims, {publicKey, token, kAudience});
    auto claim = [&](const std::string& name) {
      // Cuts out the text between "name=" and the end of its line. For "exp=1700003600" the name
      // is found at 0 and the line ends at 14, which leaves 14 - 0 - 3 - 1 = 10 characters from
      // position 4. A claim that was not printed gives an empty string.
      const size_t at = claims.find(name + "=");
      return at == std::string::npos ? std::string() : claims.substr(at + name.size() + 1, claims.find('\n', at) - at - name.size() - 1);
    };
    // The assertion lives for one hour, counted in seconds.
    EXPECT_EQ(std::stoll(claim("exp")) - std::stoll(claim("iat")), 3600);
    EXPECT_EQ(claim("nbf"), claim("iat"));
    // Issuer and subject are both the client's id, because in a client assertion the client
    // vouches for itself.
    EXPECT_EQ(claim("iss"), "client-1");
    EXPECT_EQ(claim("sub"), "client-1");
    EXPECT_EQ(claim("x5t"), thumb);
    // A GUID in text form without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(claim("jti").size(), 36u);
    return claim("jti");
  }
  qp::test::TempDir dir_;
  ComPtr<ISimpleJsonParser> parser_;
};

TEST_F(ClientAssertionTest, PemKeySignsWhatOpensslAndPythonVerify) {
  // The member takes the key's text, not the path of its file.
  const std::string key = qp::test::ReadFile(dir_.file("k.pem"));
  BSTR signature = nullptr;
  ASSERT_EQ(parser_->SignRs256WithPrivateKey(Bstr(key), Bstr("header.payload"), &signature), S_OK);
  EXPECT_TRUE(OpensslVerifies(dir_.file("pub.pem"), "header.payload", Taken(signature)));
  std::string jti[2];
  // Two tokens from the same arguments. Their jti must differ, since that claim is what lets a
  // server tell a repeated assertion from a new one.
  for (std::string& one : jti) {
    BSTR token = nullptr;
    ASSERT_EQ(parser_->CreateAzureClientAssertionEx(Bstr(key), Bstr("thumb-1"), Bstr("client-1"),
                                                    Bstr("contoso.example"), &token),
              S_OK);
    one = CheckAssertion(Taken(token), dir_.file("pub.pem"), "thumb-1");
  }
  EXPECT_NE(jti[0], jti[1]);
}

TEST_F(ClientAssertionTest, CertificateKeySignsThroughItsHandle) {
  ComPtr<ICertificate> cert = Loaded("c.pfx");
  BSTR thumb = nullptr;
  // The expected thumbprint comes from the certificate object itself, and CheckAssertion then
  // looks for it in the token's header.
  cert->get_Base64SHA256Thumbprint(&thumb);
  const std::string thumbprint = Taken(thumb);
  BSTR token = nullptr;
  ASSERT_EQ(parser_->CreateAzureClientAssertion(cert.get(), Bstr("client-1"), Bstr("contoso.example"), &token), S_OK);
  CheckAssertion(Taken(token), dir_.file("certpub.pem"), thumbprint);
  BSTR signature = nullptr;
  ASSERT_EQ(parser_->SignRs256(cert.get(), Bstr("a.b"), &signature), S_OK);
  EXPECT_TRUE(OpensslVerifies(dir_.file("certpub.pem"), "a.b", Taken(signature)));
}

TEST_F(ClientAssertionTest, CertificateWithoutAccessibleKeyLeavesTheSignatureEmpty) {
  ComPtr<ICertificate> cert = Loaded("nokey.pfx");
  BSTR token = nullptr, signature = nullptr;
  ASSERT_EQ(parser_->CreateAzureClientAssertion(cert.get(), Bstr("client-1"), Bstr("t"), &token), S_OK);
  const std::string text = Taken(token);
  // Has to stop the test here, because back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  // The token still has its header and payload. It ends with the second dot because nothing could
  // be signed.
  EXPECT_EQ(text.back(), '.');
  EXPECT_EQ(parser_->SignRs256(cert.get(), Bstr("a.b"), &signature), S_OK);
  EXPECT_EQ(Taken(signature), "");
}

TEST_F(ClientAssertionTest, NumbersNoLiveCertificateHasAreRefused) {
  // Created but never loaded, so it has no certificate to name.
  ComPtr<ICertificate> empty = Make<ICertificate>(CLSID_Certificate, IID_ICertificate);
  ULONGLONG live = 0;
  // Stays loaded to the end of the test, because live has to name a certificate that exists.
  ComPtr<ICertificate> cert = Loaded("c.pfx");
  cert->get_Handle(&live);
  // Zero, a number well past the live one, and the address of a real certificate object. The
  // address would work if handles were simply cast to pointers, and it must be refused like the
  // others.
  ForeignCertificate zero(0), unknown(live + 1000), address(reinterpret_cast<ULONGLONG>(cert.get()));
  for (ICertificate* c : {empty.get(), static_cast<ICertificate*>(&zero), static_cast<ICertificate*>(&unknown),
                          static_cast<ICertificate*>(&address)}) {
    // Freed right away, so token holds a dangling pointer. The member may overwrite it with null
    // but must not read or free it, as a caller's out variable can hold anything.
    BSTR token = SysAllocString(u"stale"), signature = nullptr;
    SysFreeString(token);
    EXPECT_EQ(parser_->CreateAzureClientAssertion(c, Bstr("client-1"), Bstr("t"), &token), S_OK);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(parser_->SignRs256(c, Bstr("a.b"), &signature), S_OK);
    EXPECT_EQ(Taken(signature), "");
  }
  // A host's own object naming a live certificate reaches it through the table.
  ForeignCertificate named(live);
  BSTR signature = nullptr;
  EXPECT_EQ(parser_->SignRs256(&named, Bstr("a.b"), &signature), S_OK);
  // Verifying with the certificate's public key shows that the signature came from the certificate
  // behind the number, although the object passed in has no key of its own.
  EXPECT_TRUE(OpensslVerifies(dir_.file("certpub.pem"), "a.b", Taken(signature)));
}

TEST_F(ClientAssertionTest, NullArgumentsGiveNull) {
  BSTR out = SysAllocString(u"stale");
  SysFreeString(out);
  // Only the thumbprint is null here. One missing argument is enough to get null instead of a
  // partly filled token.
  EXPECT_EQ(parser_->CreateAzureClientAssertionEx(Bstr("k"), nullptr, Bstr("c"), Bstr("t"), &out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(parser_->SignRs256WithPrivateKey(nullptr, Bstr("p"), &out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(parser_->SignRs256(nullptr, Bstr("p"), &out), S_OK);
  EXPECT_EQ(out, nullptr);
  LONG iat = 0;
  EXPECT_EQ(parser_->GetCurrentIAT(&iat), S_OK);
  // Seconds since 1970. The lower bound rules out a result left at 0 as well as one counted from
  // the start of the system.
  EXPECT_GT(iat, 1700000000);
}

}  // namespace
