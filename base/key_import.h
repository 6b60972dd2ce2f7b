// RSA keys handed over as text (PEM with one of four labels, or bare
// base64 DER) read as far as an RSA key needs, and the platform's
// private-key blob built from them. Failures give null or false with the
// thread's last error 13 (ERROR_INVALID_DATA).
#pragma once

#include "base/data_allocator.h"
#include "platform/com/types.h"

enum RsaKeyPartId {
  kRsaModulus,
  kRsaPublicExponent,
  kRsaPrivateExponent,
  kRsaPrime1,
  kRsaPrime2,
  kRsaExponent1,
  kRsaExponent2,
  kRsaCoefficient,
  kRsaPartCount
};

struct RsaKeyPart {
  BYTE* data = nullptr;  // big-endian content bytes, one NUL behind them
  DWORD length = 0;
};

class RsaKeyComponents {
 public:
  RsaKeyComponents() = default;
  ~RsaKeyComponents();
  RsaKeyComponents(const RsaKeyComponents&) = delete;
  RsaKeyComponents& operator=(const RsaKeyComponents&) = delete;

  // Replaces the part with a copy of the bytes; null source or length 0
  // leaves it empty.
  void SetPart(const BYTE* source, DWORD length, int part);
  // Cleanses and frees every part.
  void Clear();

  RsaKeyPart parts[kRsaPartCount];
  bool hasPrivate = false;
};

struct DerInteger {
  DWORD length;
  const BYTE* data;  // into the DER bytes
};

RsaKeyComponents* ImportPemRsaKey(const char* text);
RsaKeyComponents* ParseRsaPrivateKeyDer(const BYTE* der, DWORD length);
RsaKeyComponents* ParseRsaPublicKeyDer(const BYTE* der, DWORD length);
RsaKeyComponents* ParsePrivateKeyInfoDer(const BYTE* der, DWORD length);
RsaKeyComponents* ParseSubjectPublicKeyInfoDer(const BYTE* der, DWORD length);

// Collects INTEGER contents in the order they stand, descending into
// SEQUENCE, OCTET STRING and BIT STRING. *count: in the list's capacity,
// out the number found. strip drops the sign byte of an odd-length integer.
// False when an element claims more bytes than remain.
bool ReadDerIntegers(const BYTE* der, DWORD length, DerInteger* list, DWORD* count, bool strip);

// PRIVATEKEYBLOB of the parts into blob. False (13) when the key has no
// modulus or a part is longer than its field.
bool BuildPrivateKeyBlob(const RsaKeyComponents& key, Data::Allocator& blob);

// Up to four leading bytes, big-endian; 0 for a length below 1.
DWORD PublicExponentToDword(const BYTE* bytes, LONG length);

// Clears and frees *key, leaving null.
void DeleteRsaKeyComponents(RsaKeyComponents** key);
