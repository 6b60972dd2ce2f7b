/*
 * Runs the client half of an NTLM login behind opaque handles. AcquireCredentialsHandleA copies an
 * identity into a heap Credential; InitializeSecurityContextA then goes through Negotiate, which
 * makes a Context, and on the next call through Authenticate, which answers the server's
 * challenge. A handle carries the object's address in dwLower and a mark for its kind in dwUpper,
 * and the address must also be in gLive, which both kinds share under gLock. The Context keeps no
 * link to the Credential, so the credential handle has to stay valid until the second step is
 * done.
 */
#include "platform/ntlm/sspi.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "platform/ntlm/ntlm_messages.h"

namespace qp::ntlm {
namespace {

constexpr char kPackage[] = "NTLM";
constexpr uintptr_t kCredentialMark = 0x4E544C43;  // "NTLC"
constexpr uintptr_t kContextMark = 0x4E544C58;     // "NTLX"

struct Credential {
  Identity identity;
  ~Credential() { std::memset(identity.password.data(), 0, identity.password.size()); }
};

struct Context {
  enum State { kNegotiateSent, kDone } state = kNegotiateSent;
};

// Handles are checked against the live objects, so a stale or made-up
// handle is refused rather than followed.
std::mutex gLock;
std::set<const void*> gLive;

void Register(const void* object) {
  std::lock_guard<std::mutex> lock(gLock);
  gLive.insert(object);
}

// Erase and test are one step under the lock, so when two calls release the same handle just one
// gets true and goes on to delete.
bool Unregister(const void* object) {
  std::lock_guard<std::mutex> lock(gLock);
  return gLive.erase(object) == 1;
}

// T has to be the type that belongs to mark, since the cast rests on the mark alone. The address
// is compared with the set's entries, not read through.
template <typename T>
T* Lookup(const SecHandle* handle, uintptr_t mark) {
  if (!handle || handle->dwUpper != mark) return nullptr;
  std::lock_guard<std::mutex> lock(gLock);
  auto* object = reinterpret_cast<T*>(handle->dwLower);
  return gLive.count(object) ? object : nullptr;
}

// The length decides, not a terminator: the bytes need no closing zero, and zeros within them are
// kept.
std::string Text(const unsigned char* bytes, ULONG length) {
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
}

SecBuffer* TokenBuffer(SecBufferDesc* desc) {
  if (!desc || !desc->pBuffers) return nullptr;
  for (ULONG i = 0; i < desc->cBuffers; ++i) {
    if (desc->pBuffers[i].BufferType == SECBUFFER_TOKEN) return &desc->pBuffers[i];
  }
  return nullptr;
}

// cbBuffer is capacity on the way in and token length on the way out: a 40-byte token in a
// 500-byte buffer leaves it at 40. A caller that reuses the buffer must set the capacity again.
SECURITY_STATUS WriteToken(SecBuffer* out, const uint8_t* bytes, size_t length) {
  if (!out->pvBuffer || out->cbBuffer < length) return SEC_E_BUFFER_TOO_SMALL;
  std::memcpy(out->pvBuffer, bytes, length);
  out->cbBuffer = ULONG(length);
  return SEC_E_OK;
}

SECURITY_STATUS Negotiate(Credential*, SecBuffer* out, CtxtHandle* newContext) {
  // The token is written before the context exists, so a buffer that is too small leaves no
  // context to release.
  std::vector<uint8_t> token = NegotiateMessage();
  SECURITY_STATUS status = WriteToken(out, token.data(), token.size());
  if (status != SEC_E_OK) return status;
  auto* context = new (std::nothrow) Context;
  if (!context) return SEC_E_INSUFFICIENT_MEMORY;
  Register(context);
  newContext->dwLower = reinterpret_cast<uintptr_t>(context);
  newContext->dwUpper = kContextMark;
  return SEC_I_CONTINUE_NEEDED;
}

// The state moves to kDone only after a token was made. A failure before that leaves
// kNegotiateSent, so the same context can be tried again; after success another call gets
// SEC_E_OUT_OF_SEQUENCE.
SECURITY_STATUS Authenticate(Credential* credential, Context* context, SecBufferDesc* input, SecBuffer* out) {
  if (context->state != Context::kNegotiateSent) return SEC_E_OUT_OF_SEQUENCE;
  SecBuffer* in = TokenBuffer(input);
  if (!in || !in->pvBuffer) return SEC_E_INVALID_TOKEN;
  Challenge challenge;
  SECURITY_STATUS status = ParseChallenge(static_cast<const uint8_t*>(in->pvBuffer), in->cbBuffer, &challenge);
  if (status != SEC_E_OK) return status;
  ResponseInputs inputs;
  if (!CurrentResponseInputs(&inputs)) return SEC_E_INTERNAL_ERROR;
  // The server's clock, when it gives one, so the blob matches its window.
  if (challenge.hasTimestamp) inputs.timestamp = challenge.timestamp;
  // AuthenticateMessage is handed the caller's memory directly, without WriteToken's check, so
  // null is refused here.
  if (!out->pvBuffer) return SEC_E_BUFFER_TOO_SMALL;
  size_t length = 0;
  status = AuthenticateMessage(challenge, credential->identity, inputs, static_cast<uint8_t*>(out->pvBuffer),
                               out->cbBuffer, &length);
  if (status != SEC_E_OK) return status;
  out->cbBuffer = ULONG(length);
  context->state = Context::kDone;
  return SEC_E_OK;
}

}  // namespace

SECURITY_STATUS QuerySecurityPackageInfoA(const char* package, SecPkgInfoA** info) {
  if (!info) return SEC_E_INTERNAL_ERROR;
  *info = nullptr;
  if (!package || strcasecmp(package, kPackage) != 0) return SEC_E_SECPKG_NOT_FOUND;
  auto* result = new (std::nothrow) SecPkgInfoA{};
  if (!result) return SEC_E_INSUFFICIENT_MEMORY;
  result->wVersion = 1;
  result->wRPCID = 10;
  result->cbMaxToken = ULONG(kMaxTokenSize);
  // Both strings are static and must not be written to; FreeContextBuffer deletes the struct
  // alone.
  result->Name = const_cast<char*>(kPackage);
  result->Comment = const_cast<char*>("NTLM Security Package");
  *info = result;
  return SEC_E_OK;
}

// The cast fixes the type, so only a pointer from QuerySecurityPackageInfoA, or null, may be
// passed.
SECURITY_STATUS FreeContextBuffer(void* buffer) {
  delete static_cast<SecPkgInfoA*>(buffer);
  return SEC_E_OK;
}

SECURITY_STATUS AcquireCredentialsHandleA(const char*, const char* package, ULONG credentialUse, void*,
                                          void* authData, void*, void*, CredHandle* credential, LONGLONG* expiry) {
  if (!package || strcasecmp(package, kPackage) != 0) return SEC_E_SECPKG_NOT_FOUND;
  if (!credential || credentialUse != SECPKG_CRED_OUTBOUND) return SEC_E_UNSUPPORTED_FUNCTION;
  // No logged-on user to fall back on here: an identity is required.
  auto* identity = static_cast<SEC_WINNT_AUTH_IDENTITY_A*>(authData);
  if (!identity) return SEC_E_NO_CREDENTIALS;
  auto* result = new (std::nothrow) Credential;
  if (!result) return SEC_E_INSUFFICIENT_MEMORY;
  result->identity.user = Text(identity->User, identity->UserLength);
  result->identity.domain = Text(identity->Domain, identity->DomainLength);
  result->identity.password = Text(identity->Password, identity->PasswordLength);
  // Registered once the identity is complete, so no lookup can find a half-filled credential.
  Register(result);
  credential->dwLower = reinterpret_cast<uintptr_t>(result);
  credential->dwUpper = kCredentialMark;
  if (expiry) *expiry = 0x7FFFFFFFFFFFFFFFll;
  return SEC_E_OK;
}

SECURITY_STATUS InitializeSecurityContextA(CredHandle* credential, CtxtHandle* context, const char*, ULONG, ULONG,
                                           ULONG, SecBufferDesc* input, ULONG, CtxtHandle* newContext,
                                           SecBufferDesc* output, ULONG* contextAttributes, LONGLONG* expiry) {
  auto* cred = Lookup<Credential>(credential, kCredentialMark);
  if (!cred) return SEC_E_INVALID_HANDLE;
  SecBuffer* out = TokenBuffer(output);
  if (!out) return SEC_E_BUFFER_TOO_SMALL;
  if (contextAttributes) *contextAttributes = 0;
  if (expiry) *expiry = 0x7FFFFFFFFFFFFFFFll;
  // A null context pointer is what selects the first step; a stale handle fails in Lookup instead
  // of starting over.
  if (!context) {
    if (!newContext) return SEC_E_INVALID_HANDLE;
    return Negotiate(cred, out, newContext);
  }
  auto* ctx = Lookup<Context>(context, kContextMark);
  if (!ctx) return SEC_E_INVALID_HANDLE;
  // Both handles then name one Context, so deleting through either ends both. The copy is made
  // even if Authenticate fails.
  if (newContext && newContext != context) *newContext = *context;
  return Authenticate(cred, ctx, input, out);
}

SECURITY_STATUS CompleteAuthToken(CtxtHandle* context, SecBufferDesc*) {
  return Lookup<Context>(context, kContextMark) ? SEC_E_OK : SEC_E_INVALID_HANDLE;
}

SECURITY_STATUS DeleteSecurityContext(CtxtHandle* context) {
  if (!context || context->dwUpper != kContextMark) return SEC_E_INVALID_HANDLE;
  auto* ctx = reinterpret_cast<Context*>(context->dwLower);
  // Until Unregister confirms it, the address serves only as a key. The handle is cleared
  // afterwards, so a second delete through it already fails on the mark.
  if (!Unregister(ctx)) return SEC_E_INVALID_HANDLE;
  delete ctx;
  *context = SecHandle{};
  return SEC_E_OK;
}

SECURITY_STATUS FreeCredentialsHandle(CredHandle* credential) {
  if (!credential || credential->dwUpper != kCredentialMark) return SEC_E_INVALID_HANDLE;
  auto* cred = reinterpret_cast<Credential*>(credential->dwLower);
  if (!Unregister(cred)) return SEC_E_INVALID_HANDLE;
  delete cred;
  *credential = SecHandle{};
  return SEC_E_OK;
}

}  // namespace qp::ntlm
