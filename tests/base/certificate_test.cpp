// Certificate through activation, early-bound and by name: the edge cases,
// PFX loading with openssl-made files cross-checked against openssl and
// python3, system stores, and the numbers a host hands back (ids, never
// addresses).
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::U16;
using qp::test::U8;

constexpr LONG kUser = 0x10000;
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80092004);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);

// Runs a program and returns its output without the trailing line ends, which would upset the
// comparisons. A failed run is recorded but does not stop the test. The argument list needs at
// least two entries, because the failure message prints both.
std::string Tool(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(qp::test::RunProgram(argv, "", &out), 0) << argv[0] << " " << argv[1];
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Takes over the BSTR and frees it, so the caller must not use it again. The length comes from the
// BSTR itself, and a null one reads as "(null)" to keep it apart from an empty text.
std::string Text(BSTR text) {
  std::string out = text ? U8(std::u16string(text, SysStringLen(text))) : "(null)";
  SysFreeString(text);
  return out;
}

VARIANT Number(ULONGLONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI8;
  v.ullVal = value;
  return v;
}

// A BSTR argument that frees itself.
struct Bstr {
  // A null text stays a null BSTR, which lets a test pass "no password" and "empty password" as
  // different arguments.
  explicit Bstr(const char* text) : value(text ? SysAllocString(U16(text).c_str()) : nullptr) {}
  ~Bstr() { SysFreeString(value); }
  BSTR value;
};

// What a late-bound call gave. The description is filled only when the call raised an exception,
// and a result that holds a string or array is the caller's to free.
struct Outcome {
  HRESULT hr;
  std::string description;
  VARIANT result;
};

// Registers the module so the ProgID can be resolved, starts COM for the test, and gives the tests
// late-bound calls by member name plus certificates made by openssl. Stores and key containers are
// folders under PlatformHome, which the tests create, count and change directly.
class CertificateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.ok());
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // Set last, because TearDown runs even when an ASSERT above ends SetUp early, and
    // CoUninitialize must only pair with a successful CoInitializeEx.
    initialized_ = true;
  }
  void TearDown() override {
    if (initialized_) CoUninitialize();
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
  // the pointer may be null.
  ComPtr<ICertificate> New() {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"QuillpostObj.Certificate", &clsid), S_OK);
    ComPtr<ICertificate> cert;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ICertificate, cert.put_void()), S_OK);
    return cert;
  }

  // A member by name; args in declared order.
  static Outcome Invoke(ICertificate* cert, const char* name, std::vector<VARIANT> args = {},
                        WORD flags = DISPATCH_METHOD) {
    std::u16string wide = U16(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = 0;
    Outcome out{E_FAIL, "", {}};
    VariantInit(&out.result);
    EXPECT_EQ(cert->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << name;
    // DISPPARAMS wants the last argument first, so Load's content, password, location travel as
    // location, password, content. The copies are shallow: the caller still owns what the
    // arguments point to.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // A property put has to pass its new value as a named argument with this id, and it has no
    // result, hence the null result pointer in the call.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                      static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    EXCEPINFO info{};
    out.hr = cert->Invoke(id, IID_NULL, 0, flags, &params, flags == DISPATCH_PROPERTYPUT ? nullptr : &out.result,
                          &info, nullptr);
    if (out.hr == DISP_E_EXCEPTION) {
      // The real error is in scode, so tests compare against that and not against the general
      // DISP_E_EXCEPTION.
      out.hr = info.scode;
      out.description = Text(info.bstrDescription);
      // The caller of Invoke owns the strings in EXCEPINFO; Text has already freed the
      // description.
      SysFreeString(info.bstrSource);
      SysFreeString(info.bstrHelpFile);
    }
    return out;
  }
  static std::string GetText(ICertificate* cert, const char* name) {
    Outcome o = Invoke(cert, name, {}, DISPATCH_PROPERTYGET);
    EXPECT_EQ(o.hr, S_OK) << name;
    EXPECT_EQ(o.result.vt, VT_BSTR) << name;
    return Text(o.result.bstrVal);
  }
  // Insists on VT_UI8, so a property that changed its number type fails here even if the value
  // still looks right.
  static ULONGLONG GetNumber(ICertificate* cert, const char* name) {
    Outcome o = Invoke(cert, name, {}, DISPATCH_PROPERTYGET);
    EXPECT_EQ(o.result.vt, VT_UI8) << name;
    return o.result.ullVal;
  }
  static bool Has(ICertificate* cert) {
    Outcome o = Invoke(cert, "HasCertificate", {}, DISPATCH_PROPERTYGET);
    EXPECT_EQ(o.result.vt, VT_BOOL);
    return o.result.boolVal == VARIANT_TRUE;
  }

  // A self-signed certificate and key (PEM), DER and a PFX made by openssl.
  void MakeCert(const std::string& name, const std::string& subject, std::vector<std::string> extra = {}) {
    // The key is written without encryption (-nodes), so Pfx can read it later without a password
    // prompt.
    std::vector<std::string> argv = {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                     dir_.file(name + ".key"), "-out", dir_.file(name + ".pem"), "-days", "2",
                                     "-subj", subject};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Tool(argv);
    // The DER form is what a thumbprint is the hash of; python3 hashes this file.
    Tool({"openssl", "x509", "-in", dir_.file(name + ".pem"), "-outform", "DER", "-out", dir_.file(name + ".cer")});
  }
  // Needs MakeCert with the same name first. The counter gives each call its own file, such as
  // a1.pfx and then a2.pfx. The options should include -passout, or openssl would ask for a
  // password.
  std::string Pfx(const std::string& name, std::vector<std::string> options) {
    std::string file = dir_.file(name + std::to_string(++pfxCount_) + ".pfx");
    std::vector<std::string> argv = {"openssl", "pkcs12", "-export", "-inkey", dir_.file(name + ".key"), "-in",
                                     dir_.file(name + ".pem"), "-out", file};
    argv.insert(argv.end(), options.begin(), options.end());
    Tool(argv);
    return file;
  }
  static VARIANT Bytes(const std::string& content) {
    VARIANT v;
    VariantInit(&v);
    // The returned VARIANT owns this array, so the caller has to clear it, as Load does. The
    // access call locks the array and must be paired with the unaccess call, since a locked array
    // cannot be destroyed.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(content.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, content.data(), content.size());
    SafeArrayUnaccessData(array);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;
    return v;
  }
  // Passes the password as a VT_BSTR even when it is null. The default key location puts the key
  // container in the user folder, while 32 puts it in the machine folder. Only the content is
  // cleared afterwards, because the password string belongs to pass.
  static Outcome Load(ICertificate* cert, const std::string& content, const char* password, LONG keyLocation = 4096) {
    VARIANT bytes = Bytes(content);
    Bstr pass(password);
    VARIANT passArg;
    VariantInit(&passArg);
    passArg.vt = VT_BSTR;
    passArg.bstrVal = pass.value;
    VARIANT location;
    VariantInit(&location);
    location.vt = VT_I4;
    location.lVal = keyLocation;
    Outcome o = Invoke(cert, "Load", {bytes, passArg, location});
    VariantClear(&bytes);
    return o;
  }
  // Lends the string without copying it: the Bstr must outlive the VARIANT, and the VARIANT must
  // not be cleared, or the string would be freed twice.
  static VARIANT Text16(const Bstr& b) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = b.value;
    return v;
  }
  static VARIANT Long(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
  }
  // A store has to exist as a folder before AddToStore accepts it; adding to a missing one fails
  // and does not create it.
  static void MakeStore(const char* name) {
    std::filesystem::create_directories(qp::platform::PlatformHome() + "/certs/CurrentUser/" + name);
  }
  static size_t UserKeyContainers() {
    std::string dir = qp::platform::PlatformHome() + "/certs/keys/user";
    // Iterating a missing folder would throw, so a folder that is not there counts as no
    // containers.
    if (!std::filesystem::exists(dir)) return 0;
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
  }

  qp::test::LoadedModule module_;
  qp::test::TempDir dir_;
  bool initialized_ = false;
  int pfxCount_ = 0;
};

// The edge cases of a new object.
TEST_F(CertificateTest, NewObjectEdgeCases) {
  ComPtr<ICertificate> cert = New();
  ASSERT_TRUE(cert);
  EXPECT_FALSE(Has(cert.get()));
  EXPECT_EQ(GetNumber(cert.get(), "Handle"), 0u);
  EXPECT_EQ(GetNumber(cert.get(), "Store"), 0u);
  using Getter = HRESULT (STDMETHODCALLTYPE ICertificate::*)(BSTR*);
  for (Getter get : {&ICertificate::get_Thumbprint, &ICertificate::get_SerialNumber, &ICertificate::get_Subject,
                     &ICertificate::get_Base64Thumbprint, &ICertificate::get_Base64SHA256Thumbprint}) {
    // The variable's own address serves as a marker no getter would return. With no certificate
    // the getters report S_OK and leave the output as it was, so a caller has to initialise it.
    BSTR untouched = reinterpret_cast<BSTR>(&untouched);
    EXPECT_EQ((cert.get()->*get)(&untouched), S_OK);
    EXPECT_EQ(untouched, reinterpret_cast<BSTR>(&untouched));
  }

  struct Case {
    const char* what;
    const char* member;
    std::vector<VARIANT> args;
    HRESULT hr;
    const char* inDescription;
  };
  // The table's arguments only borrow these strings, so they must live as long as the table. The
  // key also serves as the name of a store that does not exist.
  Bstr my("MY"), key("nobody at all");
  VARIANT empty;
  VariantInit(&empty);
  VARIANT nullText;
  VariantInit(&nullText);
  // A null string, which is not the same as the VT_EMPTY argument above: the type is right and
  // only the pointer is missing.
  nullText.vt = VT_BSTR;
  nullText.bstrVal = nullptr;
  // With this store in place, "nothing matches" and "missing store" are two different failures
  // with two different codes.
  MakeStore("MY");
  // The codes are those Invoke has already unwrapped, so DISP_E_EXCEPTION in the first row is the
  // scode itself. For wrong arguments the description names the parameter in brackets.
  const Case cases[] = {
      {"no certificate to add", "AddToStore", {Long(kUser), Text16(my)}, DISP_E_EXCEPTION, "Invalid certificate!"},
      {"null store name", "AddToStore", {Long(kUser), nullText}, kInvalidArg, "[StoreName]"},
      {"no store open", "FindCertId", {Number(1)}, kNotFound, ""},
      {"null find key", "FindSubject", {nullText, Long(kUser), Text16(my)}, kInvalidArg, "[FindKey]"},
      {"null store name", "FindSubject", {Text16(key), Long(kUser), nullText}, kInvalidArg, "[StoreName]"},
      {"nothing matches", "FindSubject", {Text16(key), Long(kUser), Text16(my)}, kNotFound, ""},
      {"missing store", "FindSubject", {Text16(key), Long(kUser), Text16(key)}, static_cast<HRESULT>(0x80070002), ""},
      {"empty content", "Load", {empty, Text16(my), Long(4096)}, kInvalidArg, "[PFXContent]"},
      {"null file", "LoadFromFile", {nullText, Text16(my), Long(4096)}, kInvalidArg, "[PFXFile]"},
      {"unknown handle", "Handle", {Number(12345)}, kInvalidArg, "[Handle]"},
      {"unknown cert id", "FindCertIdInStore", {Number(777), Long(kUser), Text16(my)}, kInvalidArg, "[CertId]"},
  };
  for (const Case& c : cases) {
    // All rows run on the same object, so each refusal must also leave it without a certificate
    // for the next row. Handle is the only member here that is set as a property.
    Outcome o = Invoke(cert.get(), c.member, c.args,
                       std::string(c.member) == "Handle" ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD);
    EXPECT_EQ(o.hr, c.hr) << c.what;
    EXPECT_NE(o.description.find(c.inDescription), std::string::npos) << c.what << ": " << o.description;
    EXPECT_FALSE(Has(cert.get())) << c.what;
    VariantClear(&o.result);
  }
  // The table only looks for the text inside the description; this checks that there is nothing
  // around it.
  Outcome literal = Invoke(cert.get(), "AddToStore", {Long(kUser), Text16(my)});
  EXPECT_EQ(literal.description, "Invalid certificate!");
  EXPECT_EQ(Invoke(cert.get(), "Unload").hr, S_OK);
  // Setting these two is accepted even with no certificate loaded.
  EXPECT_EQ(Invoke(cert.get(), "SerialNumber", {Text16(my)}, DISPATCH_PROPERTYPUT).hr, S_OK);
  EXPECT_EQ(Invoke(cert.get(), "Subject", {Text16(my)}, DISPATCH_PROPERTYPUT).hr, S_OK);
}

// Every openssl form of a PFX loads; the values match openssl and python3.
TEST_F(CertificateTest, LoadedValuesMatchOpensslAndPython) {
  MakeCert("a", "/C=DE/ST=Hesse/O=Example Org/CN=Alice Example", {"-set_serial", "0x0a0b0c0d"});
  // openssl prints a label, "=", and upper-case pairs split by colons. The loop below turns 0A:0B
  // into 0a0b, the form the object uses.
  std::string fingerprint = Tool({"openssl", "x509", "-in", dir_.file("a.pem"), "-noout", "-fingerprint", "-sha1"});
  std::string sha1;
  for (char c : fingerprint.substr(fingerprint.find('=') + 1))
    if (c != ':') sha1 += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string py = Tool({"/usr/bin/python3", "-c",
                        "import base64,hashlib,sys;d=open(sys.argv[1],'rb').read();"
                        "e=lambda h:base64.urlsafe_b64encode(h).decode().rstrip('=');"
                        "print(e(hashlib.sha1(d).digest()));print(e(hashlib.sha256(d).digest()))",
                        dir_.file("a.cer")});
  // Tool has cut the last line end, so what follows the first one is exactly the SHA-256 value.
  std::string b64sha1 = py.substr(0, py.find('\n')), b64sha256 = py.substr(py.find('\n') + 1);
  // The "serial=" label stays in this text, which is why the comparison below puts the same label
  // before the object's value.
  std::string serial = Tool({"openssl", "x509", "-in", dir_.file("a.pem"), "-noout", "-serial"});
  for (char& c : serial) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string subject = Tool({"openssl", "x509", "-in", dir_.file("a.pem"), "-noout", "-subject", "-nameopt",
                             "RFC2253,sep_comma_plus_space"});
  subject = subject.substr(subject.find('=') + 1);
  // openssl writes the state as ST and the object writes S. The expected text becomes "CN=Alice
  // Example, O=Example Org, S=Hesse, C=DE", the reverse of the order given to MakeCert. The
  // subject must contain "ST=", or replace throws.
  subject.replace(subject.find("ST="), 3, "S=");

  // Pairs the options openssl writes the file with and the password Load gets. The last form has
  // neither encryption nor a MAC, so it loads with a null password.
  struct Form {
    std::vector<std::string> options;
    const char* password;
  } forms[] = {
      {{"-passout", "pass:secret"}, "secret"},
      {{"-legacy", "-passout", "pass:secret"}, "secret"},
      {{"-passout", "pass:"}, ""},
      {{"-keypbe", "NONE", "-certpbe", "NONE", "-nomac", "-passout", "pass:"}, nullptr},
  };
  for (const Form& f : forms) {
    ComPtr<ICertificate> cert = New();
    Outcome o = Load(cert.get(), qp::test::ReadFile(Pfx("a", f.options)), f.password);
    ASSERT_EQ(o.hr, S_OK) << o.description;
    EXPECT_TRUE(Has(cert.get()));
    EXPECT_EQ(GetText(cert.get(), "Thumbprint"), sha1);
    EXPECT_EQ(GetText(cert.get(), "Base64Thumbprint"), b64sha1);
    EXPECT_EQ(GetText(cert.get(), "Base64SHA256Thumbprint"), b64sha256);
    EXPECT_EQ("serial=" + GetText(cert.get(), "SerialNumber"), serial);
    EXPECT_EQ(GetText(cert.get(), "Subject"), subject);
    EXPECT_NE(GetNumber(cert.get(), "Store"), 0u);
  }
  // These check the expected values themselves. SHA-1 has 20 bytes: 40 hex digits, or 28 base64
  // characters of which one is padding, leaving 27. SHA-256 has 32 bytes: 44 characters, leaving
  // 43.
  EXPECT_EQ(sha1.size(), 40u);
  EXPECT_EQ(b64sha1.size(), 27u);
  EXPECT_EQ(b64sha256.size(), 43u);
  for (const std::string& t : {b64sha1, b64sha256}) EXPECT_EQ(t.find_first_of("=+/"), std::string::npos);
}

// The serial's bytes are kept least significant first: 01 02 03 kept shows 030201.
TEST_F(CertificateTest, SerialShowsTheMostSignificantByteFirst) {
  // Three different bytes, so a serial shown in the wrong order would read 010203.
  MakeCert("s", "/CN=Serial", {"-set_serial", "0x030201"});
  ComPtr<ICertificate> cert = New();
  ASSERT_EQ(Load(cert.get(), qp::test::ReadFile(Pfx("s", {"-passout", "pass:x"})), "x").hr, S_OK);
  EXPECT_EQ(GetText(cert.get(), "SerialNumber"), "030201");
}

TEST_F(CertificateTest, EmptyPasswordLoadsInBothForms) {
  MakeCert("e", "/CN=Empty Password");
  // The null form: the MAC key derived from no password bytes at all.
  FILE* kf = std::fopen(dir_.file("e.key").c_str(), "r");
  FILE* cf = std::fopen(dir_.file("e.pem").c_str(), "r");
  ASSERT_TRUE(kf && cf);
  EVP_PKEY* key = PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr);
  X509* x = PEM_read_X509(cf, nullptr, nullptr, nullptr);
  std::fclose(kf);
  std::fclose(cf);
  // The -1 values switch off encryption for key and certificate and leave out the MAC, so the next
  // line can add one made from a null password. The openssl command line makes the other form,
  // from an empty password.
  PKCS12* p12 = PKCS12_create(nullptr, nullptr, key, x, nullptr, -1, -1, 0, -1, 0);
  ASSERT_TRUE(p12 && PKCS12_set_mac(p12, nullptr, 0, nullptr, 0, 2048, nullptr) == 1);
  unsigned char* der = nullptr;
  int n = i2d_PKCS12(p12, &der);
  // i2d_PKCS12 allocated the buffer because der was null, so it is copied here before OPENSSL_free
  // releases it.
  std::string nullForm(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  PKCS12_free(p12);
  X509_free(x);
  EVP_PKEY_free(key);

  // An empty password has to open both forms, while the null password below fails on the second
  // one.
  for (const std::string& pfx : {nullForm, qp::test::ReadFile(Pfx("e", {"-passout", "pass:"}))}) {
    ComPtr<ICertificate> cert = New();
    Outcome o = Load(cert.get(), pfx, "");
    EXPECT_EQ(o.hr, S_OK) << o.description;
    EXPECT_TRUE(Has(cert.get()));
  }
  ComPtr<ICertificate> cert = New();
  EXPECT_EQ(Load(cert.get(), qp::test::ReadFile(Pfx("e", {"-passout", "pass:"})), nullptr).hr,
            static_cast<HRESULT>(0x80070056))
      << "a null password is tried only as null";
  EXPECT_EQ(Load(cert.get(), qp::test::ReadFile(Pfx("e", {"-passout", "pass:a"})), "b").hr,
            static_cast<HRESULT>(0x80070056));
  // Content that is no PFX at all gives another code than a wrong password does.
  EXPECT_EQ(Load(cert.get(), "no pfx", "").hr, static_cast<HRESULT>(0x8007000D));
  EXPECT_FALSE(Has(cert.get()));
}

TEST_F(CertificateTest, LoadFromFileReadsTheFileWhole) {
  MakeCert("f", "/CN=From File");
  std::string good = Pfx("f", {"-passout", "pass:p"});
  qp::test::WriteFile(dir_.file("empty.pfx"), "");
  // An empty file is reported under [PFXContent], as in Load, and not under [PFXFile], which is
  // the name used for a null path.
  struct Case {
    std::string path;
    HRESULT hr;
    const char* inDescription;
  } cases[] = {
      {good, S_OK, ""},
      {dir_.file("missing.pfx"), static_cast<HRESULT>(0x80070002), ""},
      {dir_.file("empty.pfx"), kInvalidArg, "[PFXContent]"},
  };
  for (const Case& c : cases) {
    ComPtr<ICertificate> cert = New();
    Bstr path(c.path.c_str()), pass("p");
    Outcome o = Invoke(cert.get(), "LoadFromFile", {Text16(path), Text16(pass), Long(4096)});
    EXPECT_EQ(o.hr, c.hr) << c.path << ": " << o.description;
    EXPECT_NE(o.description.find(c.inDescription), std::string::npos) << o.description;
    EXPECT_EQ(Has(cert.get()), c.hr == S_OK) << c.path;
  }
}

// Unload deletes the key container Load made, once.
TEST_F(CertificateTest, UnloadDeletesTheImportedKeyContainer) {
  MakeCert("u", "/CN=Unload");
  std::string pfx = qp::test::ReadFile(Pfx("u", {"-passout", "pass:u"}));
  ComPtr<ICertificate> cert = New();
  ASSERT_EQ(Load(cert.get(), pfx, "u").hr, S_OK);
  // The count is exact, so no container may be left in the user folder when this test starts.
  EXPECT_EQ(UserKeyContainers(), 1u);
  ASSERT_EQ(Load(cert.get(), pfx, "u").hr, S_OK) << "a second Load unloads the first";
  EXPECT_EQ(UserKeyContainers(), 1u);
  EXPECT_EQ(Invoke(cert.get(), "Unload").hr, S_OK);
  EXPECT_EQ(UserKeyContainers(), 0u);
  EXPECT_FALSE(Has(cert.get()));
  EXPECT_EQ(Invoke(cert.get(), "Unload").hr, S_OK);
  ASSERT_EQ(Load(cert.get(), pfx, "u").hr, S_OK);
  // Drops the last reference while a certificate is loaded, without calling Unload first.
  cert.Reset();
  EXPECT_EQ(UserKeyContainers(), 0u) << "the last release unloads";

  std::string machine = qp::platform::PlatformHome() + "/certs/keys/machine";
  auto count = [&] {
    return std::filesystem::exists(machine)
               ? static_cast<size_t>(std::distance(std::filesystem::directory_iterator(machine), {}))
               : 0u;
  };
  ComPtr<ICertificate> m = New();
  // The same file with key location 32: the container appears in the machine folder and the user
  // count stays at 0.
  ASSERT_EQ(Load(m.get(), pfx, "u", 32).hr, S_OK);
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(UserKeyContainers(), 0u);
  EXPECT_EQ(Invoke(m.get(), "Unload").hr, S_OK);
  EXPECT_EQ(count(), 0u);
}

// Handle numbers are ids of live certificates: B.Handle = A.Handle gives B
// a reference of its own, so both can go in any order.
TEST_F(CertificateTest, HandlesAreIdsAndTheSetterDuplicates) {
  MakeCert("h", "/CN=Handles");
  ComPtr<ICertificate> a = New(), b = New();
  ASSERT_EQ(Load(a.get(), qp::test::ReadFile(Pfx("h", {"-passout", "pass:h"})), "h").hr, S_OK);
  ULONGLONG id = GetNumber(a.get(), "Handle");
  EXPECT_NE(id, 0u);
  ULONGLONG early = 0;
  // Calls through the interface directly, where GetNumber goes by name through IDispatch.
  EXPECT_EQ(a->get_Handle(&early), S_OK);
  EXPECT_EQ(early, id) << "early- and late-bound give the same number";
  std::string thumb = GetText(a.get(), "Thumbprint");
  ASSERT_EQ(Invoke(b.get(), "Handle", {Number(id)}, DISPATCH_PROPERTYPUT).hr, S_OK);
  EXPECT_EQ(GetNumber(b.get(), "Handle"), id);
  // Here the new certificate is the one already held. The object must not let go of it before
  // taking the new reference, and the thumbprint check below shows it is still usable.
  EXPECT_EQ(Invoke(a.get(), "Handle", {Number(id)}, DISPATCH_PROPERTYPUT).hr, S_OK) << "its own handle";
  EXPECT_EQ(GetText(a.get(), "Thumbprint"), thumb);
  // The object that loaded the certificate goes first; the copy in b must keep it alive.
  a.Reset();
  EXPECT_EQ(GetText(b.get(), "Thumbprint"), thumb);
  // An id given as another number type is the same id.
  ComPtr<ICertificate> c = New();
  EXPECT_EQ(Invoke(c.get(), "Handle", {Long(static_cast<LONG>(id))}, DISPATCH_PROPERTYPUT).hr, S_OK);
  EXPECT_TRUE(Has(c.get()));
  // With b and c gone nothing holds the certificate any more, so its id must stop working in the
  // loop below.
  b.Reset();
  c.Reset();

  // Gone, never issued, or shaped like an address: refused, nothing changes.
  ComPtr<ICertificate> d = New();
  ULONGLONG address = reinterpret_cast<uintptr_t>(d.get());
  for (ULONGLONG unknown : {id, id + 1000, address, ULONGLONG{~0ull}}) {
    Outcome o = Invoke(d.get(), "Handle", {Number(unknown)}, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(o.hr, kInvalidArg) << unknown;
    EXPECT_NE(o.description.find("[Handle]"), std::string::npos);
  }
  EXPECT_FALSE(Has(d.get()));
  EXPECT_EQ(Invoke(d.get(), "Handle", {Number(0)}, DISPATCH_PROPERTYPUT).hr, S_OK) << "0 holds nothing";
}

// A certificate added to a store is found again by subject and by issuer
// and serial (through the id of a certificate that has them).
TEST_F(CertificateTest, StoresAddAndFind) {
  MakeCert("s", "/O=Store Org/CN=Carol Store");
  MakeStore("My");
  // A lower-case piece of "Carol Store": the subject search ignores case and matches part of the
  // name.
  Bstr my("My"), missing("Nope"), carol("carol st");
  ComPtr<ICertificate> loaded = New();
  ASSERT_EQ(Load(loaded.get(), qp::test::ReadFile(Pfx("s", {"-passout", "pass:s"})), "s").hr, S_OK);
  EXPECT_EQ(Invoke(loaded.get(), "AddToStore", {Long(kUser), Text16(missing)}).hr, static_cast<HRESULT>(0x80070002));
  ASSERT_EQ(Invoke(loaded.get(), "AddToStore", {Long(kUser), Text16(my)}).hr, S_OK);
  ASSERT_EQ(Invoke(loaded.get(), "AddToStore", {Long(kUser), Text16(my)}).hr, S_OK) << "replaces";
  EXPECT_FALSE(std::filesystem::exists(qp::platform::PlatformHome() + "/certs/CurrentUser/Nope"));

  ComPtr<ICertificate> found = New();
  ASSERT_EQ(Invoke(found.get(), "FindSubject", {Text16(carol), Long(kUser), Text16(my)}).hr, S_OK);
  EXPECT_EQ(GetText(found.get(), "Thumbprint"), GetText(loaded.get(), "Thumbprint"));
  ULONGLONG store = GetNumber(found.get(), "Store");
  EXPECT_NE(store, 0u);
  EXPECT_NE(GetNumber(found.get(), "Handle"), GetNumber(loaded.get(), "Handle")) << "the store's own copy";

  // This id belongs to the certificate held by another object. FindCertId takes issuer and serial
  // from it and looks in the store that found already has open.
  ULONGLONG loadedId = GetNumber(loaded.get(), "Handle");
  EXPECT_EQ(Invoke(found.get(), "FindCertId", {Number(loadedId)}).hr, S_OK);
  EXPECT_EQ(GetNumber(found.get(), "Store"), store) << "the store stays";
  // With a store open an unknown id is an argument error; on a new object without a store
  // FindCertId answers not found.
  Outcome unknown = Invoke(found.get(), "FindCertId", {Number(loadedId + 999)});
  EXPECT_EQ(unknown.hr, kInvalidArg);
  EXPECT_NE(unknown.description.find("[CertId]"), std::string::npos);

  // A new object with no store open: this call is given the store's location and name, where
  // FindCertId relies on an open one.
  ComPtr<ICertificate> byId = New();
  ASSERT_EQ(Invoke(byId.get(), "FindCertIdInStore", {Number(loadedId), Long(kUser), Text16(my)}).hr, S_OK);
  EXPECT_EQ(GetText(byId.get(), "Subject"), "CN=Carol Store, O=Store Org");
  // Its own id: resolved before the object lets go of it.
  ULONGLONG own = GetNumber(byId.get(), "Handle");
  EXPECT_EQ(Invoke(byId.get(), "FindCertIdInStore", {Number(own), Long(kUser), Text16(my)}).hr, S_OK);
  EXPECT_TRUE(Has(byId.get()));
}

// Root writes anywhere, so this process (the test's own) becomes an
// unprivileged account first; the store's folder is then not writable, and
// FindSubject opens it read-only while AddToStore is refused.
TEST_F(CertificateTest, FindSubjectRetriesReadOnlyOnAnUnwritableStore) {
  MakeCert("r", "/CN=Read Only Retry");
  MakeStore("Shared");
  Bstr shared("Shared"), key("read only");
  {
    // The inner scope releases this object, and with it the imported key container, before the
    // files change owner and the process changes account.
    ComPtr<ICertificate> loaded = New();
    ASSERT_EQ(Load(loaded.get(), qp::test::ReadFile(Pfx("r", {"-passout", "pass:r"})), "r").hr, S_OK);
    ASSERT_EQ(Invoke(loaded.get(), "AddToStore", {Long(kUser), Text16(shared)}).hr, S_OK);
  }
  std::string home = qp::platform::PlatformHome();
  std::string folder = home + "/certs/CurrentUser/Shared";
  if (geteuid() == 0) {
    // Everything under the home folder goes to the new account, so that the store can still be
    // read and its mode changed after the switch. lchown changes a link itself and not its target.
    // The iterator does not visit the top folder, so that one is changed separately.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
      ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(lchown(home.c_str(), 65534, 65534), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
      ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(lchown(dir_.path().c_str(), 65534, 65534), 0);
    // Groups go first, because after the user id is given up the process may no longer change
    // them. Setting the real, effective and saved ids together leaves no way back, so the rest of
    // this process runs unprivileged.
    ASSERT_EQ(setresgid(65534, 65534, 65534), 0);
    ASSERT_EQ(setresuid(65534, 65534, 65534), 0);
    prctl(PR_SET_DUMPABLE, 1);  // the leak checker inspects the process at exit
  }
  // Readable and searchable for the owner, but not writable.
  ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
  // Proves the setup: if the folder were still writable, FindSubject would succeed without needing
  // the read-only open.
  ASSERT_NE(access(folder.c_str(), W_OK), 0);

  ComPtr<ICertificate> cert = New();
  Outcome o = Invoke(cert.get(), "FindSubject", {Text16(key), Long(kUser), Text16(shared)});
  EXPECT_EQ(o.hr, S_OK) << o.description;
  EXPECT_TRUE(Has(cert.get()));
  // The same store that FindSubject could just read must refuse a write.
  EXPECT_EQ(Invoke(cert.get(), "AddToStore", {Long(kUser), Text16(shared)}).hr, static_cast<HRESULT>(0x80070005));
  // Gives the write permission back, without which the entries in the folder could not be deleted
  // by this account.
  chmod(folder.c_str(), 0700);
}

}  // namespace
