// Cryptographic providers and their key containers, as the component uses
// them: a provider is acquired by name and type, either as a verify context
// (an unnamed key set that lives in memory) or on a named container that
// persists under the platform home in an owner-only file. A key set holds
// at most one key per key type, each with its exportable flag.
#pragma once

#include <memory>
#include <string>

#include "platform/crypt/crypt_status.h"
#include "platform/crypt/hash.h"
#include "platform/crypt/rsa_key.h"

namespace qp::crypt {

constexpr DWORD PROV_RSA_FULL = 1;
constexpr DWORD PROV_RSA_AES = 24;

constexpr DWORD CRYPT_NEWKEYSET = 0x8;
constexpr DWORD CRYPT_DELETEKEYSET = 0x10;
constexpr DWORD CRYPT_MACHINE_KEYSET = 0x20;
constexpr DWORD CRYPT_SILENT = 0x40;
constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;

constexpr DWORD CRYPT_EXPORTABLE = 0x1;

constexpr DWORD AT_KEYEXCHANGE = 1;
constexpr DWORD AT_SIGNATURE = 2;

// Provider names. The RSA-AES type holds SHA-256 as well; the full type
// (the default when no name is given) has MD5 and SHA-1 only.
inline constexpr char kAesProviderName[] = "Microsoft Enhanced RSA and AES Cryptographic Provider";
inline constexpr char kAesPrototypeProviderName[] =
    "Microsoft Enhanced RSA and AES Cryptographic Provider (Prototype)";
inline constexpr char kEnhancedProviderName[] = "Microsoft Enhanced Cryptographic Provider v1.0";
inline constexpr char kStrongProviderName[] = "Microsoft Strong Cryptographic Provider";
inline constexpr char kBaseProviderName[] = "Microsoft Base Cryptographic Provider v1.0";

class Provider {
 public:
  // flags: CRYPT_VERIFYCONTEXT (container must be null or empty),
  // CRYPT_NEWKEYSET (creates the container; NTE_EXISTS when it is there),
  // neither (opens an existing container; NTE_BAD_KEYSET when missing),
  // plus CRYPT_MACHINE_KEYSET and CRYPT_SILENT. A null or empty provider
  // name takes the default of the type. Failures, null with last error:
  // NTE_PROV_TYPE_NOT_DEF, NTE_KEYSET_NOT_DEF (unknown name),
  // NTE_PROV_TYPE_NO_MATCH, NTE_BAD_FLAGS, NTE_BAD_KEYSET_PARAM (bad or
  // missing container name), file errors of the container.
  static std::unique_ptr<Provider> Acquire(const char* container, const char* providerName,
                                           DWORD providerType, DWORD flags);
  // Removes a named container (CRYPT_DELETEKEYSET, with CRYPT_MACHINE_KEYSET
  // for the machine's key sets). NTE_BAD_KEYSET when it does not exist.
  static bool DeleteKeySet(const char* container, const char* providerName, DWORD providerType,
                           DWORD flags);

  ~Provider();
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  DWORD Type() const { return type_; }
  const std::string& Name() const { return name_; }
  // Empty for a verify context.
  const std::string& Container() const { return container_; }
  bool MachineKeySet() const { return machine_; }

  // A hash of an algorithm this provider has (else NTE_BAD_ALGID).
  std::unique_ptr<Hash> CreateHash(ALG_ID alg) const;

  // The key of that key type, borrowed (null, NTE_NO_KEY, when there is none).
  const RsaKey* Key(DWORD keySpec) const;
  bool Exportable(DWORD keySpec) const;

  // A PRIVATEKEYBLOB: an exchange-key blob (CALG_RSA_KEYX) fills
  // AT_KEYEXCHANGE, a signature-key blob AT_SIGNATURE; flags may hold
  // CRYPT_EXPORTABLE. A named container is written at once.
  bool ImportPrivateKeyBlob(const BYTE* blob, size_t size, DWORD flags);
  // Takes a reference to an RSA private key for that key type.
  bool ImportKey(const RsaKey& key, DWORD keySpec, bool exportable);
  // Null blob: *size becomes the blob's size. Otherwise *size is the
  // buffer's size (ERROR_MORE_DATA and the size when too small). A key
  // that may not be exported fails with NTE_BAD_KEY_STATE.
  bool ExportPrivateKeyBlob(DWORD keySpec, BYTE* blob, DWORD* size) const;

  // Signs the hash's value with the key of that key type, PKCS #1 v1.5, and
  // writes the signature little-endian, as CryptoAPI does. Null signature:
  // *size becomes the signature's size. NTE_NO_KEY without a key of that
  // key type; the hash is finished by signing.
  bool SignHash(Hash& hash, DWORD keySpec, BYTE* signature, DWORD* size) const;

 private:
  struct Slot {
    RsaKey key;
    bool exportable = false;
  };
  Provider(DWORD type, std::string name) : type_(type), name_(std::move(name)) {}
  Slot* SlotFor(DWORD keySpec);
  const Slot* SlotFor(DWORD keySpec) const;
  bool Load();
  bool Save() const;

  DWORD type_;
  std::string name_;
  std::string container_;
  bool machine_ = false;
  Slot slots_[2];
};

}  // namespace qp::crypt
