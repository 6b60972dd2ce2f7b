// What activation reads from HKEY_CLASSES_ROOT (a class's module, a
// ProgID's class id), kept as a COM runtime keeps it: valid while the
// registry's generation stays the one it was read at, shared by the
// apartments of all threads. A thread that reads the classes root through an
// override is never served from it.
#pragma once

#include <map>
#include <mutex>

#include "platform/com/oleauto.h"
#include "platform/registry/registry_generation.h"

namespace qp::com {

template <class Key, class Value, class Less = std::less<Key>>
class KeptByGeneration {
 public:
  // lookUp(key, &value) reads the registry; only what it found is kept.
  template <class LookUp>
  HRESULT Get(const Key& key, Value* value, LookUp lookUp) {
    return Read(key, value, lookUp, true);
  }

  // Reads again, and keeps what it found in place of what was kept.
  template <class LookUp>
  HRESULT Fresh(const Key& key, Value* value, LookUp lookUp) {
    return Read(key, value, lookUp, false);
  }

 private:
  template <class LookUp>
  HRESULT Read(const Key& key, Value* value, LookUp lookUp, bool keptWillDo) {
    if (registry::ClassesRootOverridden()) return lookUp(key, value);
    const registry::Generation now = registry::CurrentGeneration();
    if (keptWillDo && Find(now, key, value)) return S_OK;
    const HRESULT hr = lookUp(key, value);
    if (SUCCEEDED(hr)) Remember(now, key, *value);
    return hr;
  }

  bool Find(const registry::Generation& now, const Key& key, Value* value) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!now.Known() || !(generation_ == now)) {
      values_.clear();
      generation_ = now;
      return false;
    }
    auto found = values_.find(key);
    if (found == values_.end()) return false;
    *value = found->second;
    return true;
  }

  // Kept only when the registry has not moved on since "seen" was taken, so
  // an entry never outlives the registration it was read from.
  void Remember(const registry::Generation& seen, const Key& key, const Value& value) {
    std::lock_guard<std::mutex> hold(lock_);
    if (seen.Known() && generation_ == seen) values_[key] = value;
  }

  std::mutex lock_;
  registry::Generation generation_;
  std::map<Key, Value, Less> values_;
};

}  // namespace qp::com
