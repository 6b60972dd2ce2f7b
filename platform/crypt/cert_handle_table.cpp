/*
 * Maps numeric ids to live certificate contexts under one mutex; entries hold no reference, so
 * each must leave through Remove before its context's memory goes.
 */
#include "platform/crypt/cert_handle_table.h"

namespace qp::crypt {

uint64_t CertHandleTable::Add(CertContext* ctx) {
  std::lock_guard<std::mutex> lock(lock_);
  uint64_t id = ++next_;
  live_.emplace(id, ctx);
  return id;
}

void CertHandleTable::Remove(uint64_t id) {
  std::lock_guard<std::mutex> lock(lock_);
  live_.erase(id);
}

CertContext* CertHandleTable::Find(uint64_t id) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = live_.find(id);
  // Still under the lock, so Remove cannot erase the entry between the lookup and the count; a
  // context already at zero yields null.
  if (it == live_.end() || !CertTryAddRef(it->second)) return nullptr;
  return it->second;
}

// Never destroyed: contexts may be freed from static destructors of hosts.
CertHandleTable& HandleTable() {
  static auto* table = new CertHandleTable;
  return *table;
}

}  // namespace qp::crypt
