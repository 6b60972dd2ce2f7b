// The files behind named key containers: one owner-only file per container
// under <platform home>/certs/keys/{user,machine}/, named by the hex of the
// container name, holding each key's type, exportable flag and PKCS #8 DER.
#pragma once

#include <openssl/types.h>

#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace qp::crypt {

struct StoredKey {
  DWORD keySpec;
  bool exportable;
  EVP_PKEY* key;  // owned by whoever filled the list
};

// 1 to 260 bytes, no NUL.
bool IsValidContainerName(const char* name);

// NTE_EXISTS when the container is there already.
bool CreateContainerFile(const std::string& name, bool machine);
// NTE_BAD_KEYSET when missing; 5 when the file is not owner-only;
// NTE_BAD_KEYSET for a damaged file.
bool ReadContainerFile(const std::string& name, bool machine, std::vector<StoredKey>* keys);
// Replaces the file whole (written aside, then renamed over it).
bool WriteContainerFile(const std::string& name, bool machine, const std::vector<StoredKey>& keys);
// NTE_BAD_KEYSET when missing.
bool DeleteContainerFile(const std::string& name, bool machine);

}  // namespace qp::crypt
