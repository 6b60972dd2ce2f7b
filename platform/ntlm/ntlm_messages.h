// NTLM client messages (NTLMv2 only): the negotiate message, the reading of
// the server's challenge, and the authenticate message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "platform/ntlm/sec_status.h"

namespace qp::ntlm {

constexpr uint32_t kFlagUnicode = 0x00000001;
constexpr uint32_t kFlagOem = 0x00000002;
constexpr uint32_t kFlagRequestTarget = 0x00000004;
constexpr uint32_t kFlagNtlm = 0x00000200;
constexpr uint32_t kFlagAlwaysSign = 0x00008000;
constexpr uint32_t kFlagExtendedSessionSecurity = 0x00080000;
constexpr uint32_t kFlagTargetInfo = 0x00800000;
constexpr uint32_t kFlag128 = 0x20000000;
constexpr uint32_t kFlag56 = 0x80000000;
// What the negotiate message offers; the authenticate message keeps the
// part of it that the server chose. Target information is the server's to
// announce, not the client's to ask for.
constexpr uint32_t kOfferedFlags = kFlagUnicode | kFlagOem | kFlagRequestTarget | kFlagNtlm | kFlagAlwaysSign |
                                   kFlagExtendedSessionSecurity | kFlag128 | kFlag56;

// The largest token the package makes or takes.
constexpr size_t kMaxTokenSize = 2888;

// The server's challenge. targetInfo points into the message it was read
// from and lives as long as that.
struct Challenge {
  uint32_t flags = 0;
  uint8_t serverChallenge[8] = {};
  const uint8_t* targetInfo = nullptr;
  size_t targetInfoLength = 0;
  bool hasTimestamp = false;
  uint64_t timestamp = 0;  // MsvAvTimestamp, FILETIME units
};

// Credentials as UTF-8; an empty domain is sent empty.
struct Identity {
  std::string user;
  std::string domain;
  std::string password;
};

// The random and clock parts of a response; fixed by tests.
struct ResponseInputs {
  uint64_t timestamp = 0;
  uint8_t clientChallenge[8] = {};
};

std::vector<uint8_t> NegotiateMessage();

// SEC_E_INVALID_TOKEN unless the message is a challenge whose target
// information (announced by its flag) and each of its pairs lie inside it.
// The target name is not used by NTLMv2, so its field is never followed
// (some servers leave its offset unset).
SECURITY_STATUS ParseChallenge(const uint8_t* token, size_t length, Challenge* out);

// NTOWFv2: HMAC-MD5 under MD4(UTF-16LE password) of UTF-16LE(upper(user) + domain).
bool NtowfV2(const Identity& identity, uint8_t out[16]);

// NTProofStr followed by the client blob, and the LMv2 response (24 bytes).
bool NtlmV2Responses(const uint8_t ntowf[16], const uint8_t serverChallenge[8], const ResponseInputs& inputs,
                     const uint8_t* targetInfo, size_t targetInfoLength, std::vector<uint8_t>* nt,
                     uint8_t lm[24]);

// The authenticate message into out (size bytes); SEC_E_BUFFER_TOO_SMALL
// when it does not fit (nothing past size is written).
SECURITY_STATUS AuthenticateMessage(const Challenge& challenge, const Identity& identity,
                                    const ResponseInputs& inputs, uint8_t* out, size_t size, size_t* length);

// The current time and a fresh client challenge; false when no random bytes.
bool CurrentResponseInputs(ResponseInputs* inputs);

// UTF-8 to UTF-16LE bytes (a byte that is not UTF-8 counts as Latin-1).
std::string Utf16Le(const std::string& utf8, bool upper = false);

}  // namespace qp::ntlm
