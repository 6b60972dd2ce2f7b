/*
 * Produces the client's two NTLM tokens through the SSPI calls and picks the server's challenge
 * out of its reply line. Negotiate and Authenticate both run through Step, which takes the
 * credentials on the first call and continues the same security context on the second, so
 * Negotiate has to come first. A failure is kept as status and label for the caller to report. The
 * helpers at the end work on server text alone and share no state with the exchange.
 */
#include "client/ntlm_exchange.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/base64.h"

namespace qp::client {
namespace {

using namespace qp::ntlm;

constexpr char kPackage[] = "NTLM";

unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

void Wipe(std::string& text) { std::memset(text.data(), 0, text.size()); }

}  // namespace

NtlmUser SplitNtlmUser(const std::string& setting) {
  size_t slash = setting.find_first_of("\\/");
  if (slash != std::string::npos) return {setting.substr(slash + 1), setting.substr(0, slash)};
  size_t at = setting.find('@');
  if (at != std::string::npos) return {setting.substr(0, at), setting.substr(at + 1)};
  return {setting, {}};
}

NtlmExchange::NtlmExchange(const std::string& userSetting, const std::string& password) : password_(password) {
  NtlmUser split = SplitNtlmUser(userSetting);
  user_ = split.user;
  domain_ = split.domain;
  // The identity holds raw pointers into the member strings, so these must not change or move
  // while it is in use; a copied object would point into the other one's strings.
  identity_.User = Bytes(user_);
  identity_.UserLength = ULONG(user_.size());
  // Without a domain in the setting the pointer is null rather than an empty text.
  identity_.Domain = domain_.empty() ? nullptr : Bytes(domain_);
  identity_.DomainLength = ULONG(domain_.size());
  identity_.Password = Bytes(password_);
  identity_.PasswordLength = ULONG(password_.size());
  // Tells the package that the texts are char strings, matching the A variants of the calls.
  identity_.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
}

NtlmExchange::~NtlmExchange() {
  // The context goes before the credential it was built from, and each is released only if it was
  // really obtained.
  if (contextHeld_) DeleteSecurityContext(&context_);
  if (credentialHeld_) FreeCredentialsHandle(&credential_);
  Wipe(password_);
  std::memset(buffer_.data(), 0, buffer_.size());
}

bool NtlmExchange::Fail(SECURITY_STATUS status, const char* label) {
  status_ = status;
  label_ = label;
  return false;
}

bool NtlmExchange::Prepare() {
  SecPkgInfoA* info = nullptr;
  SECURITY_STATUS status = QuerySecurityPackageInfoA(kPackage, &info);
  if (status != SEC_E_OK) return Fail(status, nullptr);
  // One byte more than the largest token, and Step offers the package only size - 1: for a maximum
  // of 100 the buffer has 101 bytes and 100 are offered. The extra byte also keeps the buffer from
  // being empty, which Step takes as not prepared.
  buffer_.assign(size_t(info->cbMaxToken) + 1, 0);
  FreeContextBuffer(info);
  return true;
}

bool NtlmExchange::Negotiate(std::string* base64) { return Step(nullptr, 0, base64); }

bool NtlmExchange::Authenticate(std::string_view challengeBase64, std::string* base64) {
  std::string text(challengeBase64);
  BYTE* bytes = nullptr;
  DWORD count = 0;
  if (!Base64Decode(text.c_str(), &bytes, &count)) return Fail(SEC_E_INVALID_TOKEN, kPackage);
  // The decoded bytes are freed on leaving, after Step has used them.
  std::unique_ptr<BYTE, decltype(&std::free)> owned(bytes, &std::free);
  return Step(bytes, count, base64);
}

bool NtlmExchange::Step(const void* input, size_t inputLength, std::string* base64) {
  if (buffer_.empty() && !Prepare()) return false;
  if (!started_) {
    SECURITY_STATUS status = AcquireCredentialsHandleA(nullptr, kPackage, SECPKG_CRED_OUTBOUND, nullptr,
                                                       &identity_, nullptr, nullptr, &credential_, nullptr);
    if (status != SEC_E_OK) return Fail(status, kPackage);
    credentialHeld_ = true;
  }
  SecBuffer out{ULONG(buffer_.size() - 1), SECBUFFER_TOKEN, buffer_.data()};
  SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
  SecBuffer in{ULONG(inputLength), SECBUFFER_TOKEN, const_cast<void*>(input)};
  SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &in};
  ULONG attributes = 0;
  // The first call passes neither context nor input, so its input is ignored; the second passes
  // the held context and the challenge.
  SECURITY_STATUS status = InitializeSecurityContextA(
      &credential_, started_ ? &context_ : nullptr, nullptr, ISC_REQ_CONFIDENTIALITY, 0, SECURITY_NATIVE_DREP,
      started_ ? &inDesc : nullptr, 0, &context_, &outDesc, &attributes, nullptr);
  // Failures are negative. Positive codes such as SEC_I_CONTINUE_NEEDED are normal progress.
  if (status < 0) return Fail(status, kPackage);
  contextHeld_ = true;
  if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
    SECURITY_STATUS completed = CompleteAuthToken(&context_, &outDesc);
    if (completed < 0) return Fail(completed, kPackage);
  }
  started_ = true;
  char* text = nullptr;
  // The package has set cbBuffer to the token's real length, so the unused rest of the buffer is
  // not encoded.
  int length = Base64Encode(buffer_.data(), int(out.cbBuffer), &text, false, 0, nullptr);
  if (length <= 0) return Fail(SEC_E_INTERNAL_ERROR, kPackage);
  base64->assign(text, size_t(length));
  std::free(text);
  return true;
}

bool ChallengeOfLine(std::string_view line, std::string* challenge) {
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  std::string_view rest = line.substr(blank + 1);
  const char* trim = " \t\r\n";
  size_t first = rest.find_first_not_of(trim);
  // A blank with nothing after it is an empty challenge, not a failure: "+ \r\n" gives true and an
  // empty text, "+\r\n" gives false.
  if (first == std::string_view::npos) {
    challenge->clear();
    return true;
  }
  size_t last = rest.find_last_not_of(trim);
  challenge->assign(rest.substr(first, last - first + 1));
  return true;
}

bool ReadPop3MechanismList(ReplyReader& reader, std::string* list) {
  // Seeded with the "+OK" line's LF, so an empty list (".\r\n" at once)
  // ends the read too, and "." inside a mechanism name never does.
  std::string text;
  if (!reader.ReadUntil("\n.\r\n", &text, "\n")) return false;
  // Drops the seeded LF again: for an empty list the text is "\n.\r\n" and the caller gets
  // ".\r\n".
  list->assign(text, 1, std::string::npos);
  return true;
}

}  // namespace qp::client
