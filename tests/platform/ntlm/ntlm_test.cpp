// NTLM: MD4 against RFC 1320, NTLMv2 against the published protocol
// examples, challenge reading with hostile fields, the bounded authenticate
// message, and the package calls in their two-step order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ntlm/md4.h"
#include "platform/ntlm/ntlm_messages.h"
#include "platform/ntlm/sspi.h"

namespace qp::ntlm {
namespace {

// Checks the NTLM hashes and messages against fixed byte vectors, then runs the same exchange
// through the SSPI calls. Most tests start from ExampleChallenge, which they parse as it is, patch
// to make it invalid, or feed to the package as the server's answer. The package tests follow the
// required order: acquire credentials, a first step without input, a second with the challenge,
// then release of the context and of the credentials.
std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Reads two digits per byte; a lone last digit is dropped, and stoi throws on text that is not
  // hexadecimal.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The challenge message of the protocol's NTLMv2 example: target "Server",
// pairs NetBIOS domain "Domain" and computer "Server", challenge 0123456789abcdef.
std::vector<uint8_t> ExampleChallenge() {
  // The message is 104 bytes long: fixed fields and version up to 0x38, the 12-byte target name
  // there, then 36 bytes of target information at 0x44. The offsets patched in the tests below
  // count on this layout.
  return FromHex(
      "4e544c4d53535000020000000c000c003800000033828ae20123456789abcdef"
      "00000000000000002400240044000000060070170000000f5300650072007600"
      "6500720002000c0044006f006d00610069006e0001000c005300650072007600"
      "6500720000000000");
}

TEST(Md4, Rfc1320Vectors) {
  // The lengths matter as well as the texts: 62 characters leave no room for the padding and
  // length in the first 64-byte block, and 80 characters fill more than one block.
  struct Case { const char* text; const char* digest; } cases[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (const auto& c : cases) {
    uint8_t out[16];
    Md4(c.text, std::strlen(c.text), out);
    EXPECT_EQ(Hex(out, 16), c.digest) << c.text;
  }
}

TEST(NtlmV2, ProtocolExampleVectors) {
  uint8_t ntHash[16];
  // The NT hash is MD4 over the UTF-16 little-endian password without a terminator, 16 bytes for
  // "Password".
  std::string password = Utf16Le("Password");
  Md4(password.data(), password.size(), ntHash);
  EXPECT_EQ(Hex(ntHash, 16), "a4f49c406510bdcab6824ee7c30fd852");

  Identity identity{"User", "Domain", "Password"};
  uint8_t ntowf[16];
  // Derives its key from the identity alone: HMAC-MD5, keyed with the NT hash checked above, over
  // the upper-case user name and the domain.
  ASSERT_TRUE(NtowfV2(identity, ntowf));
  EXPECT_EQ(Hex(ntowf, 16), "0c868a403bfd7a93a3001ef22ef02e3f");

  std::vector<uint8_t> message = ExampleChallenge();
  Challenge challenge;
  ASSERT_EQ(ParseChallenge(message.data(), message.size(), &challenge), SEC_E_OK);
  EXPECT_EQ(Hex(challenge.serverChallenge, 8), "0123456789abcdef");
  // Two pairs of 4 + 12 bytes and the 4-byte end marker: 16 + 16 + 4 = 36.
  ASSERT_EQ(challenge.targetInfoLength, 36u);
  EXPECT_FALSE(challenge.hasTimestamp);

  ResponseInputs inputs;
  // The time and the client challenge normally vary from login to login; fixing both makes the
  // responses comparable with the published bytes.
  inputs.timestamp = 0;
  std::memset(inputs.clientChallenge, 0xaa, 8);
  std::vector<uint8_t> nt;
  uint8_t lm[24];
  ASSERT_TRUE(NtlmV2Responses(ntowf, challenge.serverChallenge, inputs, challenge.targetInfo,
                              challenge.targetInfoLength, &nt, lm));
  EXPECT_EQ(Hex(nt.data(), 16), "68cd0ab851e51c96aabc927bebef6a1c");
  // The last 8 bytes are the client challenge itself, hence the run of aa; the 16 before them are
  // the HMAC.
  EXPECT_EQ(Hex(lm, 24), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  // Proof, 28 bytes of blob head, the pairs, 4 zero bytes.
  EXPECT_EQ(nt.size(), 16u + 28 + 36 + 4);

  uint8_t token[kMaxTokenSize];
  size_t length = 0;
  ASSERT_EQ(AuthenticateMessage(challenge, identity, inputs, token, sizeof token, &length), SEC_E_OK);
  // The fields point at UTF-16 "Domain", "User" and at both responses.
  auto field = [&](size_t at) {
    // Reads a descriptor: the 16-bit length at its start and the offset 4 bytes on, of which the
    // low 16 bits are enough for a token this small.
    uint16_t size = uint16_t(token[at] | token[at + 1] << 8);
    uint32_t offset = uint32_t(token[at + 4] | token[at + 5] << 8);
    return std::string(reinterpret_cast<char*>(token) + offset, size);
  };
  EXPECT_EQ(std::memcmp(token, "NTLMSSP\0\3\0\0\0", 12), 0);
  EXPECT_EQ(field(28), Utf16Le("Domain"));
  EXPECT_EQ(field(36), Utf16Le("User"));
  EXPECT_EQ(field(12), std::string(reinterpret_cast<char*>(lm), 24));
  EXPECT_EQ(field(20), std::string(nt.begin(), nt.end()));
  // 64 + 12 + 8 + 24 + 84 = 192: the fixed part, "Domain" and "User" in UTF-16, and the two
  // responses. An exact sum means that nothing else is carried.
  EXPECT_EQ(length, 64u + 12 + 8 + 24 + nt.size());
}

TEST(NtlmChallenge, HostileFieldsAreRefused) {
  // Each case patches the example at an offset (little-endian value of the
  // given width) or cuts it; the target information pairs start at 0x44.
  struct Case {
    const char* what;
    // Offset of the first byte to patch; it has no effect when width is 0.
    size_t at;
    int width;
    // Examples: length 0x25 at 40 makes the information end at 68 + 37 = 105, one byte past the
    // message. Offset 0xFFFFFFFF plus the length 36 would wrap to 35 in 32 bits and look valid.
    // Value 0x0a at 22 clears the flag bit that 0x8a had set.
    uint32_t value;
    // New message size after patching; 0 leaves the message whole, so an empty message cannot be
    // expressed here.
    size_t cut;
    SECURITY_STATUS expected;
  } cases[] = {
      {"the example itself", 0, 0, 0, 0, SEC_E_OK},
      {"wrong signature", 0, 1, 'X', 0, SEC_E_INVALID_TOKEN},
      {"wrong message type", 8, 4, 3, 0, SEC_E_INVALID_TOKEN},
      {"shorter than a header", 0, 0, 0, 31, SEC_E_INVALID_TOKEN},
      // The target name is never followed: a wild offset (as one proxy's
      // helper sends) does no harm.
      {"target name offset never followed", 16, 4, 0xAAAAAAAEu, 0, SEC_E_OK},
      {"target info flag clear: fields not read", 22, 1, 0x0a, 0, SEC_E_OK},
      {"target info past the end", 40, 2, 0x0025, 0, SEC_E_INVALID_TOKEN},
      {"target info inside the header", 44, 4, 0x0010, 0, SEC_E_INVALID_TOKEN},
      {"target info offset past the end", 44, 4, 0x0100, 0, SEC_E_INVALID_TOKEN},
      {"target info offset wraps", 44, 4, 0xFFFFFFFFu, 0, SEC_E_INVALID_TOKEN},
      {"pair longer than the block", 0x46, 2, 0x00FF, 0, SEC_E_INVALID_TOKEN},
      {"pairs without an end", 0x44 + 32, 2, 9, 0, SEC_E_INVALID_TOKEN},
      {"timestamp of the wrong size", 0x44, 2, 7, 0, SEC_E_INVALID_TOKEN},
      {"message cut inside the pairs", 0, 0, 0, 0x60, SEC_E_INVALID_TOKEN},
      {"empty target info is fine", 40, 2, 0, 0, SEC_E_OK},
  };
  for (const auto& c : cases) {
    // Each case starts from a new copy, so patches do not add up.
    std::vector<uint8_t> message = ExampleChallenge();
    // Writes the lowest byte first: 0xAAAAAAAE at 16 becomes AE AA AA AA in bytes 16 to 19.
    for (int i = 0; i < c.width; ++i) message[c.at + i] = uint8_t(c.value >> (8 * i));
    if (c.cut) message.resize(c.cut);
    Challenge challenge;
    EXPECT_EQ(ParseChallenge(message.data(), message.size(), &challenge), c.expected) << c.what;
  }
}

TEST(NtlmAuthenticate, LargeTargetInfoFailsWithBufferTooSmall) {
  // A challenge whose target information (one big pair) makes the answer
  // larger than the package's token size.
  std::vector<uint8_t> message = ExampleChallenge();
  // Keeps the fixed fields, including the target information descriptor at 40 to 47, and drops the
  // version and the old payload.
  message.resize(48);
  size_t pairSize = 4000;
  // The block holds a 4-byte pair header, 4000 bytes of value and a 4-byte end marker: 4008 =
  // 0x0FA8, stored as A8 0F in both the length and the room field.
  message[40] = message[42] = uint8_t((pairSize + 8) & 0xFF);
  message[41] = message[43] = uint8_t((pairSize + 8) >> 8);
  message[44] = 48;
  message[45] = message[46] = message[47] = 0;
  message.insert(message.end(), {3, 0, uint8_t(pairSize & 0xFF), uint8_t(pairSize >> 8)});
  message.insert(message.end(), pairSize, 'x');
  message.insert(message.end(), {0, 0, 0, 0});
  Challenge challenge;
  ASSERT_EQ(ParseChallenge(message.data(), message.size(), &challenge), SEC_E_OK);
  // The 16 extra bytes lie beyond the size passed to the call. They must still read 0xEE
  // afterwards, which shows that nothing was written past the limit.
  std::vector<uint8_t> token(kMaxTokenSize + 16, 0xEE);
  // Starts at 1 so that the zero checked below must have been written by the failing call.
  size_t length = 1;
  ResponseInputs inputs;
  EXPECT_EQ(AuthenticateMessage(challenge, {"u", "d", "p"}, inputs, token.data(), kMaxTokenSize, &length),
            SEC_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 0u);
  for (size_t i = kMaxTokenSize; i < token.size(); ++i) ASSERT_EQ(token[i], 0xEE);
}

TEST(NtlmPackage, TwoStepsAndRelease) {
  SecPkgInfoA* info = nullptr;
  ASSERT_EQ(QuerySecurityPackageInfoA("NTLM", &info), SEC_E_OK);
  // Copied out before FreeContextBuffer releases the structure that info points to.
  ULONG maxToken = info->cbMaxToken;
  FreeContextBuffer(info);
  EXPECT_EQ(QuerySecurityPackageInfoA("Kerberos", &info), SEC_E_SECPKG_NOT_FOUND);

  std::string user = "User", domain = "Domain", password = "Password";
  // The structure points into the three strings, which therefore have to stay alive and unchanged
  // while it is in use. The lengths leave out the terminator.
  SEC_WINNT_AUTH_IDENTITY_A identity{reinterpret_cast<unsigned char*>(user.data()), ULONG(user.size()),
                                     reinterpret_cast<unsigned char*>(domain.data()), ULONG(domain.size()),
                                     reinterpret_cast<unsigned char*>(password.data()), ULONG(password.size()),
                                     SEC_WINNT_AUTH_IDENTITY_ANSI};
  CredHandle credential;
  ASSERT_EQ(AcquireCredentialsHandleA(nullptr, "NTLM", SECPKG_CRED_OUTBOUND, nullptr, &identity, nullptr, nullptr,
                                      &credential, nullptr),
            SEC_E_OK);
  std::vector<uint8_t> buffer(maxToken + 1);
  SecBuffer out{maxToken, SECBUFFER_TOKEN, buffer.data()};
  SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
  CtxtHandle context;
  ULONG attributes = 0;
  // The first step has neither a context nor an input token. It creates the context, writes the
  // negotiate message and asks to be called again.
  ASSERT_EQ(InitializeSecurityContextA(&credential, nullptr, nullptr, ISC_REQ_CONFIDENTIALITY, 0,
                                       SECURITY_NATIVE_DREP, nullptr, 0, &context, &outDesc, &attributes, nullptr),
            SEC_I_CONTINUE_NEEDED);
  EXPECT_EQ(out.cbBuffer, 32u);
  EXPECT_EQ(std::memcmp(buffer.data(), "NTLMSSP\0\1\0\0\0", 12), 0);

  std::vector<uint8_t> challenge = ExampleChallenge();
  SecBuffer in{ULONG(challenge.size()), SECBUFFER_TOKEN, challenge.data()};
  SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &in};
  // cbBuffer is the capacity going in and the length coming out. The first step left 32 in it, so
  // without this reset the second step would see a 32-byte buffer.
  out.cbBuffer = maxToken;
  // The context goes in as the existing one and again as the one to update. With the server's
  // challenge as input this step finishes the exchange, so it gives SEC_E_OK and not another
  // request to continue.
  ASSERT_EQ(InitializeSecurityContextA(&credential, &context, nullptr, ISC_REQ_CONFIDENTIALITY, 0,
                                       SECURITY_NATIVE_DREP, &inDesc, 0, &context, &outDesc, &attributes, nullptr),
            SEC_E_OK);
  EXPECT_EQ(std::memcmp(buffer.data(), "NTLMSSP\0\3\0\0\0", 12), 0);
  EXPECT_GT(out.cbBuffer, 64u);
  // A third step is out of order; a hostile challenge is refused.
  EXPECT_EQ(InitializeSecurityContextA(&credential, &context, nullptr, 0, 0, 0, &inDesc, 0, &context, &outDesc,
                                       nullptr, nullptr),
            SEC_E_OUT_OF_SEQUENCE);

  // The context is released before the credentials it was made from.
  EXPECT_EQ(DeleteSecurityContext(&context), SEC_E_OK);
  EXPECT_EQ(FreeCredentialsHandle(&credential), SEC_E_OK);
  // Released handles are not followed again.
  CredHandle stale = credential;
  EXPECT_EQ(FreeCredentialsHandle(&stale), SEC_E_INVALID_HANDLE);
}

TEST(NtlmPackage, HostileChallengeAndSmallBufferAreStatuses) {
  std::string user = "u", password = "p";
  // A user without a domain: a null pointer with length 0 is accepted.
  SEC_WINNT_AUTH_IDENTITY_A identity{reinterpret_cast<unsigned char*>(user.data()), 1, nullptr, 0,
                                     reinterpret_cast<unsigned char*>(password.data()), 1,
                                     SEC_WINNT_AUTH_IDENTITY_ANSI};
  struct Case {
    // Room offered to the second step only. The first step gets the full size in both cases, so
    // that the failure falls where the test looks for it.
    size_t outSize;
    bool hostile;
    SECURITY_STATUS expected;
  } cases[] = {{kMaxTokenSize, true, SEC_E_INVALID_TOKEN}, {40, false, SEC_E_BUFFER_TOO_SMALL}};
  for (const auto& c : cases) {
    CredHandle credential;
    ASSERT_EQ(AcquireCredentialsHandleA(nullptr, "NTLM", SECPKG_CRED_OUTBOUND, nullptr, &identity, nullptr,
                                        nullptr, &credential, nullptr),
              SEC_E_OK);
    std::vector<uint8_t> buffer(kMaxTokenSize);
    SecBuffer out{ULONG(kMaxTokenSize), SECBUFFER_TOKEN, buffer.data()};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    CtxtHandle context;
    ASSERT_EQ(InitializeSecurityContextA(&credential, nullptr, nullptr, 0, 0, 0, nullptr, 0, &context, &outDesc,
                                         nullptr, nullptr),
              SEC_I_CONTINUE_NEEDED);
    std::vector<uint8_t> challenge = ExampleChallenge();
    // Changes the offset of the target information from 0x44 to 0xF0 = 240, past the end of the
    // 104-byte message.
    if (c.hostile) challenge[44] = 0xF0;
    SecBuffer in{ULONG(challenge.size()), SECBUFFER_TOKEN, challenge.data()};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &in};
    // With 40 bytes not even the 64-byte fixed part of the authenticate message fits.
    out.cbBuffer = ULONG(c.outSize);
    EXPECT_EQ(InitializeSecurityContextA(&credential, &context, nullptr, 0, 0, 0, &inDesc, 0, &context, &outDesc,
                                         nullptr, nullptr),
              c.expected);
    // A refused second step leaves both handles valid, so they still have to be released, and both
    // calls succeed.
    EXPECT_EQ(DeleteSecurityContext(&context), SEC_E_OK);
    EXPECT_EQ(FreeCredentialsHandle(&credential), SEC_E_OK);
  }
}

}  // namespace
}  // namespace qp::ntlm
