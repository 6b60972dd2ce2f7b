// Ids of live certificate contexts. A host passes certificates around as
// numbers; a number is turned back into a context only through this table,
// never by treating it as an address.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace qp::crypt {

struct CertContext;

// Adds a reference only while the context is still live (count above 0).
bool CertTryAddRef(CertContext* ctx);

class CertHandleTable {
 public:
  // A new id (never 0, never reused in the process).
  uint64_t Add(CertContext* ctx);
  void Remove(uint64_t id);
  // A new reference to the live context with the id, or null.
  CertContext* Find(uint64_t id);

 private:
  std::mutex lock_;
  uint64_t next_ = 0;
  std::unordered_map<uint64_t, CertContext*> live_;
};

CertHandleTable& HandleTable();

}  // namespace qp::crypt
