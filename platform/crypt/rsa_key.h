// An RSA key held by the crypto layer: one reference, given back when the
// handle goes. What the key is made of stays inside the layer
// (rsa_key_native.h), so callers above it never see OpenSSL.
#pragma once

namespace qp::crypt {

struct KeyObject;  // opaque

class RsaKey {
 public:
  RsaKey() = default;
  // Takes over one reference.
  explicit RsaKey(KeyObject* key) : key_(key) {}
  ~RsaKey() { Reset(); }
  RsaKey(RsaKey&& o) noexcept : key_(o.key_) { o.key_ = nullptr; }
  RsaKey& operator=(RsaKey&& o) noexcept;
  RsaKey(const RsaKey&) = delete;
  RsaKey& operator=(const RsaKey&) = delete;

  explicit operator bool() const { return key_ != nullptr; }
  KeyObject* Get() const { return key_; }
  // Another reference to the same key; empty gives empty.
  RsaKey Share() const;
  void Reset();

 private:
  KeyObject* key_ = nullptr;
};

}  // namespace qp::crypt
