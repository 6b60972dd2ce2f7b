// One NTLM exchange of the client (a POP3 or IMAP4 login, or the HTTP
// proxy's authentication): exactly two steps over the NTLM package, the
// negotiate token and then the answer to the server's challenge, both as
// base64 text. The exchange owns its credentials, context and token buffer
// and releases them on every path.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "client/reply_reader.h"
#include "platform/ntlm/sspi.h"

namespace qp::client {

struct NtlmUser {
  std::string user;
  std::string domain;
};

// "domain\user" or "domain/user" (first separator), else "user@domain"
// (first "@"), else the user alone.
NtlmUser SplitNtlmUser(const std::string& setting);

class NtlmExchange {
 public:
  NtlmExchange(const std::string& userSetting, const std::string& password);
  ~NtlmExchange();
  NtlmExchange(const NtlmExchange&) = delete;
  NtlmExchange& operator=(const NtlmExchange&) = delete;

  // Asks the package for its token size and takes the buffer; a failure
  // leaves the package's status (reported without a label).
  bool Prepare();
  // The negotiate token, base64 without line breaks.
  bool Negotiate(std::string* base64);
  // The authenticate token for the base64 challenge.
  bool Authenticate(std::string_view challengeBase64, std::string* base64);

  // The failing status and its label ("NTLM", or null for Prepare).
  ntlm::SECURITY_STATUS Status() const { return status_; }
  const char* StatusLabel() const { return label_; }

 private:
  bool Step(const void* input, size_t inputLength, std::string* base64);
  bool Fail(ntlm::SECURITY_STATUS status, const char* label);

  std::string user_, domain_, password_;
  ntlm::SEC_WINNT_AUTH_IDENTITY_A identity_{};
  ntlm::CredHandle credential_;
  ntlm::CtxtHandle context_;
  bool started_ = false;
  bool credentialHeld_ = false;
  bool contextHeld_ = false;
  std::vector<unsigned char> buffer_;
  ntlm::SECURITY_STATUS status_ = ntlm::SEC_E_OK;
  const char* label_ = nullptr;
};

// The challenge of a server line ("+ TlRMTV..." or "334 ..."): the text
// after its first blank, trimmed of blanks, tabs, CR and LF; false without
// a blank.
bool ChallengeOfLine(std::string_view line, std::string* challenge);

// POP3 "AUTH" answers "+OK" and then the mechanism list up to a line of a
// single "."; the list often comes in the same chunk as "+OK", so the read
// starts with the reader's carried-over bytes. *list receives the lines
// through the ".\r\n" (the list itself is not examined).
bool ReadPop3MechanismList(ReplyReader& reader, std::string* list);

}  // namespace qp::client
