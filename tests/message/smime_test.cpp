// S/MIME messages made by openssl cms: decryption with the key of a PFX in
// the user's personal store, opaque and detached signatures checked against
// a test CA in the Root store, tampering and untrusted signers refused.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

// Has openssl issue certificates and wrap one fixed inner message, then checks how a mail object
// classifies, decrypts and verifies the result. SetUp makes a test CA plus certificates for alice
// and bob in a temporary directory; Cms seals or signs the inner message and puts the outer fields
// in front, Mail loads the text, and Result pairs a return code with its error description.
// Private keys are looked up in the "My" store and trust in "Root", so a test has to call
// AddToStore before the decryption or verification that depends on it.
constexpr LONG kUser = 0x10000;
// A complete MIME entity with its own Content-Type, one text part and one attachment.
// ExpectDecrypted relies on exactly this text and this count, so change them together.
constexpr const char* kInner =
    "Content-Type: multipart/mixed; boundary=\"in\"\r\n"
    "\r\n"
    "--in\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "Secret body line.\r\n"
    "--in\r\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECAw==\r\n"
    "--in--\r\n";
// There is no empty line at the end: the header lines written by openssl follow directly and
// belong to the same header. Tests that want an ordinary mail add the "\r\n" themselves.
constexpr const char* kOuter =
    "From: Alice <alice@example.org>\r\n"
    "To: bob@example.org\r\n"
    "Subject: Sealed\r\n"
    "Date: Sun, 27 Dec 2026 10:00:00 +0000\r\n";

std::string Tool(const std::vector<std::string>& argv) {
  std::string out;
  // The failure message prints the first three arguments, so argv needs at least three entries.
  EXPECT_EQ(RunProgram(argv, "", &out), 0) << argv[0] << " " << argv[1] << " " << argv[2] << "\n" << out;
  return out;
}

// description stays empty on success, and also when a failure left no error object behind.
struct Outcome {
  HRESULT hr;
  std::string description;
};

Outcome Result(HRESULT hr) {
  Outcome o{hr, {}};
  IErrorInfo* info = nullptr;
  // GetErrorInfo takes the current error object of the thread and clears it, so Result has to wrap
  // the failing call directly, before another COM call can replace the error. On success it isn't
  // called at all.
  if (FAILED(hr) && GetErrorInfo(0, &info) == S_OK && info) {
    BSTR text = nullptr;
    info->GetDescription(&text);
    o.description = Take(text);
    // info is a raw pointer whose reference this function owns, so it has to be released by hand.
    info->Release();
  }
  return o;
}

class SmimeTest : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    for (const char* store : {"My", "Root"})
      std::filesystem::create_directories(qp::platform::PlatformHome() + "/certs/CurrentUser/" + store);
    WriteFile(dir_.file("inner.txt"), kInner);
    // Extension file used by Issue. It gives the certificates a subject key identifier, without
    // which openssl can't name a recipient with -keyid.
    WriteFile(dir_.file("ski.cnf"), "subjectKeyIdentifier=hash\n");
    // The CA comes before the two Issue calls, which read ca.pem and ca.key to sign.
    Tool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir_.file("ca.key"), "-out",
          dir_.file("ca.pem"), "-days", "2", "-subj", "/CN=Smime Test CA"});
    Issue("alice", "/CN=Alice Example", "ca");
    Issue("bob", "/CN=Bob Example", "ca");
  }

  // A certificate for subject signed by the issuer (or self-signed without one).
  void Issue(const std::string& name, const std::string& subject, const std::string& issuer) {
    if (issuer.empty()) {
      Tool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir_.file(name + ".key"), "-out",
            dir_.file(name + ".pem"), "-days", "2", "-subj", subject});
      return;
    }
    Tool({"openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", dir_.file(name + ".key"), "-out",
          dir_.file(name + ".csr"), "-subj", subject});
    // CMS names signers and recipients by issuer and serial number, so certificates of one CA must
    // not share a serial. The counter gives alice 1000 and bob 1001, and the next one issued in
    // the same test gets 1002.
    Tool({"openssl", "x509", "-req", "-in", dir_.file(name + ".csr"), "-CA", dir_.file(issuer + ".pem"), "-CAkey",
          dir_.file(issuer + ".key"), "-set_serial", std::to_string(1000 + serial_++), "-days", "2", "-extfile",
          dir_.file("ski.cnf"), "-out", dir_.file(name + ".pem")});
  }

  // A certificate of the test CA whose validity ended in 2020 (openssl ca
  // takes explicit dates where req and x509 do not).
  void IssueExpired(const std::string& name) {
    // openssl ca keeps its state in files: an empty index of issued certificates and the next
    // serial number, in hex. Hex 2000 is 8192, well away from the numbers that Issue hands out.
    WriteFile(dir_.file("index.txt"), "");
    WriteFile(dir_.file("serial"), "2000\n");
    WriteFile(dir_.file("ca.cnf"), "[ca]\ndefault_ca = d\n[d]\ndatabase = " + dir_.file("index.txt") +
                                       "\nnew_certs_dir = " + dir_.path() + "\nserial = " + dir_.file("serial") +
                                       "\ndefault_md = sha256\npolicy = p\n[p]\ncommonName = supplied\n");
    Tool({"openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", dir_.file(name + ".key"), "-out",
          dir_.file(name + ".csr"), "-subj", "/CN=Expired Signer"});
    // The signature comes from the same CA as alice's, so the validity dates are what sets this
    // certificate apart when it is verified.
    Tool({"openssl", "ca", "-batch", "-notext", "-config", dir_.file("ca.cnf"), "-cert", dir_.file("ca.pem"),
          "-keyfile", dir_.file("ca.key"), "-in", dir_.file(name + ".csr"), "-out", dir_.file(name + ".pem"),
          "-startdate", "20200101000000Z", "-enddate", "20200201000000Z"});
  }

  // The PFX of name loaded into a Certificate (which keeps its key) and
  // added to the user's store.
  ComPtr<ICertificate> AddToStore(const std::string& name, const char* store) {
    // The PFX joins the key and certificate files that Issue, or SetUp for the CA, left under this
    // name. The password given to openssl must match the one passed to Load below.
    Tool({"openssl", "pkcs12", "-export", "-inkey", dir_.file(name + ".key"), "-in", dir_.file(name + ".pem"),
          "-passout", "pass:p", "-out", dir_.file(name + ".pfx")});
    ComPtr<ICertificate> cert = New<ICertificate>(CLSID_Certificate, IID_ICertificate);
    Var pfx = Var::Bytes(ReadFile(dir_.file(name + ".pfx")));
    Bstr pass("p"), storeName(store);
    EXPECT_EQ(cert->Load(pfx.v, pass, 4096), S_OK);
    EXPECT_EQ(cert->AddToStore(kUser, storeName), S_OK);
    return cert;
  }

  std::string Cms(std::vector<std::string> args) {
    // Recipient certificates go last.
    std::vector<std::string> argv = {"openssl", "cms", "-binary", "-crlfeol", "-in", dir_.file("inner.txt"),
                                     "-out", dir_.file("out.eml")};
    argv.insert(argv.end(), args.begin(), args.end());
    Tool(argv);
    // out.eml is overwritten by each call, so a test works with the returned string and not with
    // the file. The outer fields go first and openssl's own MIME header lines continue them.
    return kOuter + ReadFile(dir_.file("out.eml"));
  }

  ComPtr<IMail> Mail(const std::string& text) {
    ComPtr<IMail> mail = New<IMail>(CLSID_Mail, IID_IMail);
    EXPECT_EQ(mail->Load(Var::Bytes(text).v), S_OK);
    return mail;
  }

  static std::string Text(IMail* mail, HRESULT (STDMETHODCALLTYPE IMail::*getter)(BSTR*)) {
    BSTR text = nullptr;
    EXPECT_EQ((mail->*getter)(&text), S_OK);
    return Take(text);
  }
  static LONG AttachmentCount(IMail* mail) {
    ComPtr<IAttachmentCollection> list;
    EXPECT_EQ(mail->get_AttachmentList(list.put()), S_OK);
    LONG n = -1;
    // If there is no list, n stays -1 and can't be mistaken for an empty list.
    if (list) list->get_Count(&n);
    return n;
  }
  static std::string Raw(IMail* mail) {
    Var content;
    mail->get_Content(&content.v);
    return BytesOf(content.v);
  }
  static bool Flag(IMail* mail, HRESULT (STDMETHODCALLTYPE IMail::*getter)(VARIANT_BOOL*)) {
    VARIANT_BOOL b = VARIANT_FALSE;
    EXPECT_EQ((mail->*getter)(&b), S_OK);
    return b == VARIANT_TRUE;
  }

  // The decrypted message carries the inner parts and the outer fields.
  void ExpectDecrypted(IMail* plain) {
    ASSERT_TRUE(plain);
    const std::string raw = Raw(plain);
    // There is no blank after "From:" here although kOuter has one: the object writes the outer
    // fields anew when it merges them with the inner message.
    EXPECT_NE(raw.find("From:Alice <alice@example.org>\r\n"), std::string::npos) << raw;
    EXPECT_EQ(Text(plain, &IMail::get_Subject), "Sealed");
    EXPECT_EQ(Text(plain, &IMail::get_TextBody), "Secret body line.\r\n");
    // Only data.bin counts as an attachment; the text part is read through TextBody.
    EXPECT_EQ(AttachmentCount(plain), 1);
  }

  // Files are found by name: Issue leaves name.key and name.pem, AddToStore adds name.pfx. Issuing
  // the same name twice would overwrite the first pair.
  TempDir dir_;
  int serial_ = 0;
};

TEST_F(SmimeTest, DecryptsWithTheKeyOfThePersonalStore) {
  ComPtr<ICertificate> alice = AddToStore("alice", "My");
  struct Case {
    const char* name;
    // Options put between "-encrypt" and the recipient's certificate. RC2 lives in OpenSSL's
    // legacy provider, and naming a provider stops the default one from being loaded by itself, so
    // that case has to name both.
    std::vector<std::string> cipher;
  } cases[] = {
      {"3DES", {"-des3"}},
      {"AES-128", {"-aes128"}},
      {"AES-256", {"-aes256"}},
      {"AES-GCM authenticated", {"-aes-128-gcm"}},
      {"AES-256 to a key-id recipient", {"-aes256", "-keyid"}},
      {"RC2 (legacy provider)", {"-provider", "legacy", "-provider", "default", "-rc2"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-encrypt"};
    args.insert(args.end(), c.cipher.begin(), c.cipher.end());
    args.push_back(dir_.file("alice.pem"));
    ComPtr<IMail> sealed = Mail(Cms(args));
    EXPECT_TRUE(Flag(sealed.get(), &IMail::get_IsEncrypted)) << c.name;
    // The two flags exclude each other here: an encrypted message doesn't claim to be signed.
    EXPECT_FALSE(Flag(sealed.get(), &IMail::get_IsSigned)) << c.name;
    ComPtr<IMail> plain;
    // With a null certificate, Decrypt looks for the key in the user's personal store by itself.
    Outcome o = Result(sealed->Decrypt(nullptr, plain.put()));
    ASSERT_EQ(o.hr, S_OK) << c.name << ": " << o.description;
    ExpectDecrypted(plain.get());
    // Decrypt returns the result as a second mail, unlike VerifySignature, which unwraps an opaque
    // message in place.
    EXPECT_EQ(Text(sealed.get(), &IMail::get_Subject), "Sealed") << "the called object stays";
  }
}

TEST_F(SmimeTest, TwoRecipientsUseTheOneWhoseKeyIsThere) {
  ComPtr<ICertificate> alice = AddToStore("alice", "My");
  // By issuer and serial, and by key id (bob's key id is in no store).
  for (std::vector<std::string> naming : {std::vector<std::string>{}, std::vector<std::string>{"-keyid"}}) {
    std::vector<std::string> args = {"-encrypt", "-aes256"};
    args.insert(args.end(), naming.begin(), naming.end());
    // Bob comes first and has no key in the store, so decryption has to go on past a recipient it
    // can't serve and reach alice.
    args.insert(args.end(), {dir_.file("bob.pem"), dir_.file("alice.pem")});
    ComPtr<IMail> sealed = Mail(Cms(args));
    ComPtr<IMail> plain;
    Outcome o = Result(sealed->Decrypt(nullptr, plain.put()));
    ASSERT_EQ(o.hr, S_OK) << naming.size() << ": " << o.description;
    ExpectDecrypted(plain.get());
  }
}

TEST_F(SmimeTest, DecryptFailures) {
  // Nothing has been added to "My" at this point, and bob's key exists only as a file in the
  // temporary directory.
  ComPtr<IMail> sealed = Mail(Cms({"-encrypt", "-aes128", dir_.file("bob.pem")}));
  ComPtr<IMail> plain;
  Outcome o = Result(sealed->Decrypt(nullptr, plain.put()));
  EXPECT_EQ(o.hr, static_cast<HRESULT>(0x8009200C)) << "no key for bob: " << o.description;
  EXPECT_FALSE(plain);

  ComPtr<ICertificate> alice = AddToStore("alice", "My");
  ComPtr<IMail> forAlice = Mail(Cms({"-encrypt", "-aes128", dir_.file("alice.pem")}));
  ComPtr<ICertificate> noStore = New<ICertificate>(CLSID_Certificate, IID_ICertificate);
  // Alice's key is in the personal store by now, yet a certificate object with no store open fails
  // with the same code as a missing key: a given object replaces the default search and doesn't
  // fall back to it.
  EXPECT_EQ(Result(forAlice->Decrypt(noStore.get(), plain.put())).hr, static_cast<HRESULT>(0x8009200C));
  // A certificate object with the personal store open finds the key.
  ComPtr<ICertificate> finder = New<ICertificate>(CLSID_Certificate, IID_ICertificate);
  Bstr my("My"), who("Alice");
  // FindSubject opens the store in this object, and part of the name is enough: "Alice" finds
  // "Alice Example".
  ASSERT_EQ(finder->FindSubject(who, kUser, my), S_OK);
  o = Result(forAlice->Decrypt(finder.get(), plain.put()));
  ASSERT_EQ(o.hr, S_OK) << o.description;
  ExpectDecrypted(plain.get());

  ComPtr<IMail> ordinary = Mail(std::string(kOuter) + "\r\nhello\r\n");
  o = Result(ordinary->Decrypt(nullptr, plain.put()));
  // A mail that isn't encrypted at all gets a different code from a missing key, along with a
  // fixed text that ends in CRLF.
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(o.description, "Bad Encrypted Message!\r\n");
}

TEST_F(SmimeTest, OpaqueSignatureIsCheckedAndUnwrapped) {
  // Verification builds a chain from the signer to a trusted root, so the test CA has to be in
  // Root first.
  AddToStore("ca", "Root");
  // With -nodetach the content travels inside the signature block, so there is nothing to read in
  // the mail until it has been unwrapped.
  ComPtr<IMail> signedMail =
      Mail(Cms({"-sign", "-nodetach", "-signer", dir_.file("alice.pem"), "-inkey", dir_.file("alice.key")}));
  EXPECT_TRUE(Flag(signedMail.get(), &IMail::get_IsSigned));
  EXPECT_FALSE(Flag(signedMail.get(), &IMail::get_IsEncrypted));
  ComPtr<ICertificate> signer;
  Outcome o = Result(signedMail->VerifySignature(signer.put()));
  ASSERT_EQ(o.hr, S_OK) << o.description;
  BSTR subject = nullptr;
  signer->get_Subject(&subject);
  EXPECT_NE(Take(subject).find("Alice Example"), std::string::npos);
  // The same object is checked, not a new one: a successful verification has replaced its content
  // with the inner message and kept the outer fields.
  ExpectDecrypted(signedMail.get());
  o = Result(signedMail->VerifySignature(signer.put()));
  EXPECT_EQ(o.description, "This is not a signed message!\r\n") << "the inner message is not signed";
}

TEST_F(SmimeTest, DetachedSignatureLeavesTheMessage) {
  AddToStore("ca", "Root");
  // Without -nodetach openssl writes multipart/signed, with the content in clear and the signature
  // as a second part.
  const std::string text = Cms({"-sign", "-signer", dir_.file("alice.pem"), "-inkey", dir_.file("alice.key")});
  ComPtr<IMail> signedMail = Mail(text);
  EXPECT_TRUE(Flag(signedMail.get(), &IMail::get_IsSigned));
  ComPtr<ICertificate> signer;
  Outcome o = Result(signedMail->VerifySignature(signer.put()));
  ASSERT_EQ(o.hr, S_OK) << o.description;
  EXPECT_TRUE(signer);
  // Nothing needs unwrapping, so the bytes stay as loaded and the check can be repeated.
  EXPECT_EQ(Raw(signedMail.get()), text);
  EXPECT_EQ(Result(signedMail->VerifySignature(signer.put())).hr, S_OK) << "again, unchanged";

  // A bare LF in front of the signature's boundary line: exactly that LF is
  // left out, so the signed bytes stay the same.
  const std::string boundary = "\r\n------";
  // openssl's boundary starts with four hyphens and the delimiter adds two. The first match opens
  // the signed content and the second stands in front of the signature; the inner "--in" lines are
  // too short to match.
  size_t second = text.find(boundary, text.find(boundary) + 1);
  ASSERT_NE(second, std::string::npos);
  std::string bareLf = text;
  // Removes the CR and leaves the LF. Code that dropped two characters before each boundary would
  // now cut off the last byte of the signed content, and the digest would no longer match.
  bareLf.erase(second, 1);
  ComPtr<IMail> lf = Mail(bareLf);
  o = Result(lf->VerifySignature(signer.put()));
  EXPECT_EQ(o.hr, S_OK) << o.description;
}

TEST_F(SmimeTest, TamperedAndUntrustedSignaturesFail) {
  AddToStore("ca", "Root");
  // An empty issuer makes the certificate self-signed, so no chain leads from it to the test CA.
  Issue("self", "/CN=Self Signer", "");
  // This second CA is left out of Root on purpose: the stranger's certificate is properly signed,
  // but by an issuer that nobody trusts.
  Tool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir_.file("other.key"), "-out",
        dir_.file("other.pem"), "-days", "2", "-subj", "/CN=Other CA"});
  Issue("stranger", "/CN=Stranger", "other");
  IssueExpired("old");
  const std::string detached = Cms({"-sign", "-signer", dir_.file("alice.pem"), "-inkey", dir_.file("alice.key")});
  const std::string opaque =
      Cms({"-sign", "-nodetach", "-signer", dir_.file("alice.pem"), "-inkey", dir_.file("alice.key")});

  std::string alteredBody = detached;
  // The detached form carries the body in clear, so the word can be found in the text. Both words
  // have six letters, which keeps the length and the structure as they were.
  alteredBody.replace(alteredBody.find("Secret"), 6, "Sekret");
  // A byte in the middle of the base64 signature block, changed to another
  // base64 letter.
  std::string alteredSignature = opaque;
  size_t at = alteredSignature.find("\r\n\r\n") + 200;
  // The choice between the two letters makes sure that the character really changes, even if it
  // was an "A" before.
  alteredSignature[at] = alteredSignature[at] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    std::string text;
    // An altered message, a self-signed signer, an unknown issuer and an expired certificate each
    // have their own code, so a test can tell why a signature was refused.
    HRESULT hr;
    // Detached and opaque messages report different label texts that are one letter apart. The
    // search is literal, so copy the spelling of a row with the same form of signature.
    const char* label;
  } cases[] = {
      {"detached, body altered", alteredBody, static_cast<HRESULT>(0x80090006), "Invalid Signature or Certificate!"},
      {"opaque, signature altered", alteredSignature, static_cast<HRESULT>(0x80090006),
       "Invalid Signature or Certficate!"},
      {"self-signed signer", Cms({"-sign", "-signer", dir_.file("self.pem"), "-inkey", dir_.file("self.key")}),
       static_cast<HRESULT>(0x800B0109), "Invalid Signature or Certificate!"},
      {"issuer not trusted",
       Cms({"-sign", "-nodetach", "-signer", dir_.file("stranger.pem"), "-inkey", dir_.file("stranger.key")}),
       static_cast<HRESULT>(0x800B010A), "Invalid Signature or Certficate!"},
      {"expired signer", Cms({"-sign", "-signer", dir_.file("old.pem"), "-inkey", dir_.file("old.key")}),
       static_cast<HRESULT>(0x800B0101), "Invalid Signature or Certificate!"},
  };
  for (const Case& c : cases) {
    ComPtr<IMail> mail = Mail(c.text);
    ComPtr<ICertificate> signer;
    Outcome o = Result(mail->VerifySignature(signer.put()));
    EXPECT_EQ(o.hr, c.hr) << c.name << ": " << o.description;
    EXPECT_NE(o.description.find(c.label), std::string::npos) << c.name << ": " << o.description;
    EXPECT_FALSE(signer) << c.name;
    // This matters most for the opaque rows: a signature that fails must not unwrap the content
    // into the object.
    EXPECT_EQ(Raw(mail.get()), c.text) << c.name << ": the message stays as it was";
  }
  ComPtr<IMail> ordinary = Mail(std::string(kOuter) + "\r\nhello\r\n");
  ComPtr<ICertificate> signer;
  EXPECT_EQ(Result(ordinary->VerifySignature(signer.put())).description, "This is not a signed message!\r\n");
}

// The content-type rules; ".p7m" names alone are decided by the object.
TEST_F(SmimeTest, EncryptedAndSignedByContentType) {
  // The body is the plain word "body" and no CMS data, so the answer can come only from the
  // Content-Type line. A bare application/pkcs7-mime with no smime-type counts as encrypted.
  struct Case {
    const char* type;
    bool encrypted;
    bool isSigned;
  } cases[] = {
      {"application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m", true, false},
      {"application/pkcs7-mime; smime-type=signed-data; name=smime.p7m", false, true},
      {"multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=x", false, true},
      {"multipart/encrypted; boundary=x", true, false},
      {"application/pkcs7-mime", true, false},
      {"application/x-pkcs7-signature; name=a.p7s", false, true},
      {"text/plain", false, false},
  };
  for (const Case& c : cases) {
    ComPtr<IMail> mail = Mail(std::string("Content-Type: ") + c.type + "\r\n\r\nbody\r\n");
    EXPECT_EQ(Flag(mail.get(), &IMail::get_IsEncrypted), c.encrypted) << c.type;
    EXPECT_EQ(Flag(mail.get(), &IMail::get_IsSigned), c.isSigned) << c.type;
  }
  // Only a file name: the object decides.
  const std::string renamed = [](std::string text) {
    for (const char* from : {"smime-type=enveloped-data; ", "smime-type=signed-data; "}) {
      size_t at = text.find(from);
      // A message carries just one of the two parameters, so the other search finds nothing and
      // must be skipped; erase would throw on npos.
      if (at != std::string::npos) text.erase(at, std::strlen(from));
    }
    size_t at = text.find("application/pkcs7-mime");
    // 22 is the length of "application/pkcs7-mime". After this the type says nothing about S/MIME
    // any more.
    return text.replace(at, 22, "application/octet-stream");
  }(Cms({"-encrypt", "-aes128", dir_.file("alice.pem")}));
  ComPtr<IMail> enveloped = Mail(renamed);
  // Alice's key was not added to the store in this test, so the flag comes from looking at the
  // kind of CMS object and needs no decryption.
  EXPECT_TRUE(Flag(enveloped.get(), &IMail::get_IsEncrypted)) << renamed.substr(0, 400);
  EXPECT_FALSE(Flag(enveloped.get(), &IMail::get_IsSigned));
}

}  // namespace
}  // namespace qp::test
