// What the store files share.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/crypt/cert_store.h"

namespace qp::crypt {

struct CertStore {
  uint64_t id = 0;
  std::string folder;  // empty for a memory store
  bool readOnly = false;
  std::vector<CertContext*> certs;  // one reference each

  CertStore();
  ~CertStore();
};

// Writes the certificate (and its key-provider property) into the folder.
bool StoreWriteCertificate(const std::string& folder, CertContext* ctx);
// Loads every certificate of the folder into the store.
bool StoreLoadFolder(CertStore* store);
// The key-provider property as text and back.
std::string KeyProvInfoToText(const KeyProvInfo& info);
bool KeyProvInfoFromText(const std::string& text, KeyProvInfo* info);

}  // namespace qp::crypt
