/*
 * Builds and reads the three messages of an NTLMv2 logon. The client sends NegotiateMessage,
 * passes the reply to ParseChallenge, and gives the resulting Challenge with an Identity and
 * ResponseInputs to AuthenticateMessage. That derives a key with NtowfV2, has NtlmV2Responses
 * answer the challenge with it, and lays out the final message. The Challenge borrows its target
 * information from the server's token, so the token's buffer must outlive the AuthenticateMessage
 * call. Numbers on the wire are little-endian and go through the Get and Put helpers.
 */
#include "platform/ntlm/ntlm_messages.h"

#include <cstring>
#include <ctime>

#include "platform/crypt/hmac.h"
#include "platform/crypt/random.h"
#include "platform/ntlm/md4.h"

namespace qp::ntlm {
namespace {

constexpr uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr size_t kChallengeHeader = 32;
constexpr size_t kChallengeWithInfo = 48;
constexpr size_t kAuthenticateHeader = 64;
constexpr uint16_t kAvEol = 0;
constexpr uint16_t kAvTimestamp = 7;
constexpr uint64_t kUnixToFileTime = 11644473600ull;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }
void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void Put64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }

// A (length, allocated, offset) field; false unless it lies inside the message.
bool ReadField(const uint8_t* token, size_t length, size_t at, size_t header, size_t* offset, size_t* size) {
  *size = Get16(token + at);
  *offset = Get32(token + at + 4);
  // An empty field passes whatever its offset says, so callers must test the size before using the
  // offset.
  if (*size == 0) return true;
  // The offset is compared with length first; otherwise length - *offset could wrap round to a
  // huge number.
  return *offset >= header && *offset <= length && *size <= length - *offset;
}

// Every pair lies inside the block and the list ends with MsvAvEOL.
bool ReadTargetInfo(const uint8_t* info, size_t length, Challenge* out) {
  size_t at = 0;
  // at never exceeds length, because each size is checked before it is added, so the subtraction
  // cannot wrap.
  while (length - at >= 4) {
    uint16_t id = Get16(info + at);
    size_t size = Get16(info + at + 2);
    at += 4;
    if (size > length - at) return false;
    if (id == kAvEol) return true;
    if (id == kAvTimestamp) {
      if (size != 8) return false;
      out->hasTimestamp = true;
      out->timestamp = Get64(info + at);
    }
    at += size;
  }
  // The pairs ran out, or fewer than 4 bytes were left, before an end marker came.
  return false;
}

bool Hmac(const uint8_t key[16], const std::string& message, uint8_t out[16]) {
  return crypt::HmacMd5(key, 16, message.data(), message.size(), out);
}

// The strings of the authenticate message in the chosen character set.
std::string WireText(const std::string& utf8, bool unicode) { return unicode ? Utf16Le(utf8) : utf8; }

}  // namespace

std::vector<uint8_t> NegotiateMessage() {
  std::vector<uint8_t> message(32, 0);
  std::memcpy(message.data(), kSignature, 8);
  Put32(message.data() + 8, 1);
  Put32(message.data() + 12, kOfferedFlags);
  // Domain and workstation fields stay empty, their offsets at the end.
  Put32(message.data() + 20, 32);
  Put32(message.data() + 28, 32);
  return message;
}

SECURITY_STATUS ParseChallenge(const uint8_t* token, size_t length, Challenge* out) {
  *out = Challenge{};
  if (!token || length < kChallengeHeader || std::memcmp(token, kSignature, 8) != 0 || Get32(token + 8) != 2) {
    return SEC_E_INVALID_TOKEN;
  }
  // A challenge of 32 to 47 bytes has no room for the target information field and is accepted
  // without it, even if its flag is set.
  size_t header = length >= kChallengeWithInfo ? kChallengeWithInfo : kChallengeHeader;
  size_t offset = 0, size = 0;
  out->flags = Get32(token + 20);
  std::memcpy(out->serverChallenge, token + 24, 8);
  if (header == kChallengeWithInfo && (out->flags & kFlagTargetInfo)) {
    if (!ReadField(token, length, 40, kChallengeWithInfo, &offset, &size)) return SEC_E_INVALID_TOKEN;
    if (size > 0) {
      if (!ReadTargetInfo(token + offset, size, out)) return SEC_E_INVALID_TOKEN;
      out->targetInfo = token + offset;
      out->targetInfoLength = size;
    }
  }
  return SEC_E_OK;
}

bool NtowfV2(const Identity& identity, uint8_t out[16]) {
  std::string password = Utf16Le(identity.password);
  uint8_t ntHash[kMd4Size];
  Md4(password.data(), password.size(), ntHash);
  std::memset(password.data(), 0, password.size());
  // Only the user is upper-cased. The domain keeps its case, so "Corp" and "CORP" give different
  // keys.
  bool ok = Hmac(ntHash, Utf16Le(identity.user, true) + Utf16Le(identity.domain), out);
  std::memset(ntHash, 0, sizeof ntHash);
  return ok;
}

bool NtlmV2Responses(const uint8_t ntowf[16], const uint8_t serverChallenge[8], const ResponseInputs& inputs,
                     const uint8_t* targetInfo, size_t targetInfoLength, std::vector<uint8_t>* nt,
                     uint8_t lm[24]) {
  // The client blob: version 1 1, reserved, time, client challenge,
  // reserved, the server's target information, reserved.
  std::string blob(28, '\0');
  // This pointer holds only until blob grows, so the writes through it come before the first
  // append.
  uint8_t* b = reinterpret_cast<uint8_t*>(blob.data());
  b[0] = 1;
  b[1] = 1;
  Put64(b + 8, inputs.timestamp);
  std::memcpy(b + 16, inputs.clientChallenge, 8);
  if (targetInfoLength) blob.append(reinterpret_cast<const char*>(targetInfo), targetInfoLength);
  blob.append(4, '\0');
  std::string challenge(reinterpret_cast<const char*>(serverChallenge), 8);
  uint8_t proof[16];
  // The proof covers the server's challenge and the whole blob, so the blob must be complete by
  // now and be sent unchanged.
  if (!Hmac(ntowf, challenge + blob, proof)) return false;
  // The response is 16 bytes of proof plus the blob: with 100 bytes of target information, 16 + 28
  // + 100 + 4 = 148.
  nt->assign(proof, proof + 16);
  nt->insert(nt->end(), blob.begin(), blob.end());
  // Fills the first 16 of the 24 bytes; the client challenge takes the last 8, so the server can
  // repeat the calculation.
  if (!Hmac(ntowf, challenge + std::string(reinterpret_cast<const char*>(inputs.clientChallenge), 8), lm)) {
    return false;
  }
  std::memcpy(lm + 16, inputs.clientChallenge, 8);
  return true;
}

SECURITY_STATUS AuthenticateMessage(const Challenge& challenge, const Identity& identity,
                                    const ResponseInputs& inputs, uint8_t* out, size_t size, size_t* length) {
  *length = 0;
  uint8_t ntowf[16];
  if (!NtowfV2(identity, ntowf)) return SEC_E_INTERNAL_ERROR;
  std::vector<uint8_t> nt;
  uint8_t lm[24];
  bool ok = NtlmV2Responses(ntowf, challenge.serverChallenge, inputs, challenge.targetInfo,
                            challenge.targetInfoLength, &nt, lm);
  std::memset(ntowf, 0, sizeof ntowf);
  if (!ok) return SEC_E_INTERNAL_ERROR;
  // This choice affects only the names sent in the message. The key is always derived from
  // UTF-16LE text.
  bool unicode = (challenge.flags & kFlagUnicode) != 0;
  std::string domain = WireText(identity.domain, unicode);
  std::string user = WireText(identity.user, unicode);
  // Worked out before anything is written to out. In Unicode, domain "AB" and user "joe" without
  // target information give 64 + 4 + 6 + 24 + 48 = 146 bytes.
  size_t total = kAuthenticateHeader + domain.size() + user.size() + sizeof lm + nt.size();
  // Each field's length is 16 bits wide.
  if (total > size || nt.size() > 0xFFFF || domain.size() > 0xFFFF || user.size() > 0xFFFF) {
    return SEC_E_BUFFER_TOO_SMALL;
  }
  std::memset(out, 0, kAuthenticateHeader);
  std::memcpy(out, kSignature, 8);
  Put32(out + 8, 3);
  size_t at = kAuthenticateHeader;
  // Writes a field's header at fieldAt and its bytes at the running position. The order of the
  // calls below therefore fixes the order of the data, not that of the headers, and an empty field
  // still records the current position.
  auto field = [&](size_t fieldAt, const void* bytes, size_t count) {
    Put16(out + fieldAt, uint32_t(count));
    Put16(out + fieldAt + 2, uint32_t(count));
    Put32(out + fieldAt + 4, uint32_t(at));
    if (count) std::memcpy(out + at, bytes, count);
    at += count;
  };
  field(28, domain.data(), domain.size());
  field(36, user.data(), user.size());
  field(44, nullptr, 0);  // workstation
  field(12, lm, sizeof lm);
  field(20, nt.data(), nt.size());
  field(52, nullptr, 0);  // no session key exchange
  // Target information was not offered, so it is let through separately; other flags the server
  // set beyond the offer are dropped.
  uint32_t flags = challenge.flags & (kOfferedFlags | kFlagTargetInfo);
  // Leaves at most one character set flag, matching how WireText encoded the names. A server that
  // sets both gets Unicode.
  flags &= unicode ? ~kFlagOem : ~kFlagUnicode;
  Put32(out + 60, flags);
  *length = at;
  return SEC_E_OK;
}

bool CurrentResponseInputs(ResponseInputs* inputs) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // FILETIME counts 100 ns units from 1601, so the Unix seconds are shifted first and then scaled;
  // Unix time 0 becomes 116444736000000000.
  inputs->timestamp = (uint64_t(now.tv_sec) + kUnixToFileTime) * 10000000ull + uint64_t(now.tv_nsec) / 100;
  return crypt::RandomBytes(inputs->clientChallenge, sizeof inputs->clientChallenge);
}

}  // namespace qp::ntlm
