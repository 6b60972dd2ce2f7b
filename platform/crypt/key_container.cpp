/*
 * Implements providers in the CryptoAPI manner: a checked name and type, plus two key slots, one
 * for key exchange and one for signing. Acquire validates its arguments, then returns an in-memory
 * key set, creates a container file or loads an existing one. On a named container ImportKey
 * writes the whole set back at once, while on a verify context nothing reaches the disk. Export
 * and signing borrow the slot's key and follow the CryptoAPI size convention.
 */
#include "platform/crypt/key_container.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "platform/crypt/hash_native.h"
#include "platform/crypt/key_blob.h"
#include "platform/crypt/key_container_file.h"
#include "platform/crypt/rsa_key_native.h"
#include "platform/crypt/rsa_sign.h"

namespace qp::crypt {
namespace {

struct ProviderKind {
  const char* name;
  DWORD type;
};
constexpr ProviderKind kProviders[] = {
    {kStrongProviderName, PROV_RSA_FULL},   {kEnhancedProviderName, PROV_RSA_FULL},
    {kBaseProviderName, PROV_RSA_FULL},     {kAesProviderName, PROV_RSA_AES},
    {kAesPrototypeProviderName, PROV_RSA_AES},
};

// CRYPT_DELETEKEYSET is left out, so Acquire refuses it with NTE_BAD_FLAGS; deletion goes through
// DeleteKeySet.
constexpr DWORD kKnownFlags =
    CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_MACHINE_KEYSET | CRYPT_SILENT;

// The canonical name of the provider, or null with the last error set.
const char* ResolveProvider(const char* name, DWORD type) {
  // The type is checked before the name, so an unknown type is reported even when the name is
  // unknown too.
  if (type != PROV_RSA_FULL && type != PROV_RSA_AES) {
    Fail(NTE_PROV_TYPE_NOT_DEF);
    return nullptr;
  }
  if (!name || !*name) return type == PROV_RSA_FULL ? kStrongProviderName : kAesProviderName;
  for (const ProviderKind& kind : kProviders) {
    // Case is ignored in the comparison, but the table's spelling is returned, so Name() does not
    // depend on how the caller wrote it.
    if (strcasecmp(kind.name, name) != 0) continue;
    if (kind.type != type) {
      Fail(NTE_PROV_TYPE_NO_MATCH);
      return nullptr;
    }
    return kind.name;
  }
  Fail(NTE_KEYSET_NOT_DEF);
  return nullptr;
}

}  // namespace

std::unique_ptr<Provider> Provider::Acquire(const char* container, const char* providerName,
                                            DWORD providerType, DWORD flags) {
  const char* name = ResolveProvider(providerName, providerType);
  if (!name) return nullptr;
  if (flags & ~kKnownFlags) {
    Fail(NTE_BAD_FLAGS);
    return nullptr;
  }
  // The constructor is private, which rules out make_unique.
  std::unique_ptr<Provider> provider(new Provider(providerType, name));
  provider->machine_ = (flags & CRYPT_MACHINE_KEYSET) != 0;
  // CRYPT_VERIFYCONTEXT covers four bits, so the test needs the full mask, not just a nonzero
  // result.
  if ((flags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT) {
    if (container && *container) {
      Fail(NTE_BAD_FLAGS);
      return nullptr;
    }
    return provider;
  }
  if (!IsValidContainerName(container)) {
    Fail(NTE_BAD_KEYSET_PARAM);
    return nullptr;
  }
  provider->container_ = container;
  // A new container starts with both slots empty, so there is nothing to load after creating it.
  const bool ok = (flags & CRYPT_NEWKEYSET)
                      ? CreateContainerFile(provider->container_, provider->machine_)
                      : provider->Load();
  return ok ? std::move(provider) : nullptr;
}

bool Provider::DeleteKeySet(const char* container, const char* providerName, DWORD providerType,
                            DWORD flags) {
  if (!ResolveProvider(providerName, providerType)) return false;
  // CRYPT_DELETEKEYSET is accepted but not required: the call deletes either way.
  if (flags & ~(CRYPT_DELETEKEYSET | CRYPT_MACHINE_KEYSET | CRYPT_SILENT)) {
    return Fail(NTE_BAD_FLAGS);
  }
  if (!IsValidContainerName(container)) return Fail(NTE_BAD_KEYSET_PARAM);
  return DeleteContainerFile(container, (flags & CRYPT_MACHINE_KEYSET) != 0);
}

Provider::~Provider() = default;

// AT_KEYEXCHANGE (1) maps to slot 0 and AT_SIGNATURE (2) to slot 1. Other values give null without
// setting the last error, so callers choose the code.
Provider::Slot* Provider::SlotFor(DWORD keySpec) {
  if (keySpec != AT_KEYEXCHANGE && keySpec != AT_SIGNATURE) return nullptr;
  return &slots_[keySpec - 1];
}

// Casting const away is fine here, as the other overload changes nothing.
const Provider::Slot* Provider::SlotFor(DWORD keySpec) const {
  return const_cast<Provider*>(this)->SlotFor(keySpec);
}

std::unique_ptr<Hash> Provider::CreateHash(ALG_ID alg) const {
  if (alg == CALG_SHA_256 && type_ != PROV_RSA_AES) {
    Fail(NTE_BAD_ALGID);
    return nullptr;
  }
  auto hash = std::make_unique<Hash>();
  if (!hash->Create(alg)) return nullptr;
  return hash;
}

// The pointer leads into the slot itself, so it must not outlive the provider, and a later
// ImportKey of the same key type changes what it shows.
const RsaKey* Provider::Key(DWORD keySpec) const {
  const Slot* slot = SlotFor(keySpec);
  if (!slot || !slot->key) {
    Fail(NTE_NO_KEY);
    return nullptr;
  }
  return &slot->key;
}

bool Provider::Exportable(DWORD keySpec) const {
  const Slot* slot = SlotFor(keySpec);
  return slot && slot->key && slot->exportable;
}

// Replaces the slot, then saves; if the save fails, the old key and flag are put back, so memory
// keeps matching the file. The last error is then the one Save left.
bool Provider::ImportKey(const RsaKey& key, DWORD keySpec, bool exportable) {
  Slot* slot = SlotFor(keySpec);
  if (!slot) return Fail(NTE_BAD_TYPE);
  // The new reference is taken before the slot is emptied, because key may be the very object held
  // in that slot.
  RsaKey held = key && EVP_PKEY_is_a(EvpKey(key), "RSA") ? key.Share() : RsaKey();
  if (!held) return Fail(NTE_BAD_KEY);
  Slot old{std::move(slot->key), slot->exportable};
  slot->key = std::move(held);
  slot->exportable = exportable;
  if (!container_.empty() && !Save()) {
    *slot = std::move(old);
    return false;
  }
  return true;
}

bool Provider::ImportPrivateKeyBlob(const BYTE* blob, size_t size, DWORD flags) {
  if (flags & ~CRYPT_EXPORTABLE) return Fail(NTE_BAD_FLAGS);
  ALG_ID alg = 0;
  // This reference is dropped on return; ImportKey takes its own through Share.
  const RsaKey key = AdoptEvpKey(PrivateKeyFromBlob(blob, size, &alg));
  if (!key) return false;
  return ImportKey(key, alg == CALG_RSA_SIGN ? AT_SIGNATURE : AT_KEYEXCHANGE,
                   (flags & CRYPT_EXPORTABLE) != 0);
}

// The blob is built even when only its size is asked for, and wiped again before returning. With a
// 2048-bit key and a 1000-byte buffer the result is ERROR_MORE_DATA and *size 1172.
bool Provider::ExportPrivateKeyBlob(DWORD keySpec, BYTE* blob, DWORD* size) const {
  EVP_PKEY* key = EvpKey(Key(keySpec));
  if (!key) return false;
  if (!size) return Fail(NTE_BAD_LEN);
  if (!Exportable(keySpec)) return Fail(NTE_BAD_KEY_STATE);
  std::vector<BYTE> out;
  if (!PrivateKeyToBlob(key, keySpec == AT_SIGNATURE ? CALG_RSA_SIGN : CALG_RSA_KEYX, &out)) {
    return false;
  }
  bool ok = true;
  if (blob && *size < out.size()) {
    ok = Fail(ERROR_MORE_DATA);
  } else if (blob) {
    std::copy(out.begin(), out.end(), blob);
  }
  *size = static_cast<DWORD>(out.size());
  OPENSSL_cleanse(out.data(), out.size());
  return ok;
}

bool Provider::SignHash(Hash& hash, DWORD keySpec, BYTE* signature, DWORD* size) const {
  EVP_PKEY* key = EvpKey(Key(keySpec));
  if (!key) return false;
  if (!size) return Fail(NTE_BAD_LEN);
  if (!hash.Md()) return Fail(NTE_BAD_HASH);
  // The signature is as long as the modulus: 256 bytes for a 2048-bit key. Both size checks come
  // before GetValue, so a size query or a short buffer leaves the hash open for more data.
  const DWORD needed = static_cast<DWORD>(EVP_PKEY_get_size(key));
  if (!signature) {
    *size = needed;
    return true;
  }
  if (*size < needed) {
    *size = needed;
    return Fail(ERROR_MORE_DATA);
  }
  BYTE value[kMaxHashSize];
  DWORD length = sizeof value;
  std::vector<BYTE> out;
  if (!hash.GetValue(value, &length) || !RsaSignDigest(key, Native(hash.Md()), value, length, &out)) {
    return false;
  }
  // RSA signatures are big-endian in PKCS #1; reversing them gives CryptoAPI's byte order.
  std::reverse_copy(out.begin(), out.end(), signature);
  *size = static_cast<DWORD>(out.size());
  return true;
}

// Takes over the keys that ReadContainerFile hands out. If two records name the same key type, the
// later one replaces the earlier.
bool Provider::Load() {
  std::vector<StoredKey> keys;
  if (!ReadContainerFile(container_, machine_, &keys)) return false;
  for (StoredKey& stored : keys) {
    Slot* slot = SlotFor(stored.keySpec);
    // A key of another type has no slot: it is freed here, and the next Save writes the file
    // without it.
    if (!slot) {
      EVP_PKEY_free(stored.key);
      continue;
    }
    slot->key = AdoptEvpKey(stored.key);
    slot->exportable = stored.exportable;
    stored.key = nullptr;
  }
  return true;
}

// Writes the whole set, not just the changed slot, since the file is replaced as a unit. Empty
// slots get no record.
bool Provider::Save() const {
  std::vector<StoredKey> keys;
  for (DWORD keyType : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
    const Slot* slot = SlotFor(keyType);
    if (slot->key) keys.push_back({keyType, slot->exportable, EvpKey(slot->key)});
  }
  const bool ok = WriteContainerFile(container_, machine_, keys);
  for (StoredKey& stored : keys) stored.key = nullptr;  // borrowed
  return ok;
}

}  // namespace qp::crypt
