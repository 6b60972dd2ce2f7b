// The commands of qp-certstore over the platform's certificate stores.
// Each prints what it did (or why it could not) and returns the exit
// status: 0 done, 1 failed.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace certstore {

struct StoreName {
  DWORD location = 0;  // CERT_SYSTEM_STORE_CURRENT_USER or _LOCAL_MACHINE
  std::string locationName;
  std::string name = "Root";
};

// One line per certificate: SHA-1 thumbprint, subject.
int ListStore(const StoreName& store);
// Every certificate of the file; one already there is kept and so reported.
int AddToStore(const StoreName& store, const std::string& file);
// The certificate with this SHA-1 thumbprint (hex; case, blanks and colons
// do not count), with the files kept beside it.
int RemoveFromStore(const StoreName& store, const std::string& thumbprint);

}  // namespace certstore
