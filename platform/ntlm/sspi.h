// The client side of the NTLM security package, in the shape of the
// security-support calls: package information, outbound credentials, a
// context made in two steps (negotiate, then authenticate for the server's
// challenge), and their release. Only the package "NTLM" exists.
#pragma once
#include <cstdint>
#include "platform/core/win_types.h"
#include "platform/ntlm/sec_status.h"

namespace qp::ntlm {

struct SecHandle {
  uintptr_t dwLower = 0;
  uintptr_t dwUpper = 0;
};
using CredHandle = SecHandle;
using CtxtHandle = SecHandle;

constexpr ULONG SECBUFFER_VERSION = 0;
constexpr ULONG SECBUFFER_TOKEN = 2;
constexpr ULONG SECPKG_CRED_OUTBOUND = 2;
constexpr ULONG ISC_REQ_CONFIDENTIALITY = 0x10;
constexpr ULONG SECURITY_NATIVE_DREP = 0x10;
constexpr ULONG SEC_WINNT_AUTH_IDENTITY_ANSI = 1;

struct SecBuffer {
  ULONG cbBuffer;
  ULONG BufferType;
  void* pvBuffer;
};

struct SecBufferDesc {
  ULONG ulVersion;
  ULONG cBuffers;
  SecBuffer* pBuffers;
};

struct SecPkgInfoA {
  ULONG fCapabilities;
  USHORT wVersion;
  USHORT wRPCID;
  ULONG cbMaxToken;
  char* Name;
  char* Comment;
};

// 8-bit strings with their lengths; this layer reads them as UTF-8. A null
// or empty domain means none.
struct SEC_WINNT_AUTH_IDENTITY_A {
  unsigned char* User;
  ULONG UserLength;
  unsigned char* Domain;
  ULONG DomainLength;
  unsigned char* Password;
  ULONG PasswordLength;
  ULONG Flags;
};

// *info is released with FreeContextBuffer.
SECURITY_STATUS QuerySecurityPackageInfoA(const char* package, SecPkgInfoA** info);
SECURITY_STATUS FreeContextBuffer(void* buffer);

// Outbound credentials of the identity (copied; authData may not be null).
SECURITY_STATUS AcquireCredentialsHandleA(const char* principal, const char* package, ULONG credentialUse,
                                          void* logonId, void* authData, void* getKeyFn, void* getKeyArgument,
                                          CredHandle* credential, LONGLONG* expiry);

// First call (context null, no input): the negotiate token and
// SEC_I_CONTINUE_NEEDED. Second call (the context, the challenge as input):
// the authenticate token and SEC_E_OK. The output token buffer must be
// large enough (SEC_E_BUFFER_TOO_SMALL otherwise); its cbBuffer becomes the
// token's length.
SECURITY_STATUS InitializeSecurityContextA(CredHandle* credential, CtxtHandle* context, const char* targetName,
                                           ULONG contextRequirements, ULONG reserved1, ULONG dataRepresentation,
                                           SecBufferDesc* input, ULONG reserved2, CtxtHandle* newContext,
                                           SecBufferDesc* output, ULONG* contextAttributes, LONGLONG* expiry);

// The package's tokens need no completion; accepted for the call pattern.
SECURITY_STATUS CompleteAuthToken(CtxtHandle* context, SecBufferDesc* token);

SECURITY_STATUS DeleteSecurityContext(CtxtHandle* context);
SECURITY_STATUS FreeCredentialsHandle(CredHandle* credential);

}  // namespace qp::ntlm
