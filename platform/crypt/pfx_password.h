// A PFX password as the UTF-8 bytes OpenSSL derives keys from, cleansed
// when it goes.
#pragma once

#include <string>

namespace qp::crypt {

class PfxPassword {
 public:
  explicit PfxPassword(const char16_t* password);  // null stays null
  ~PfxPassword();
  PfxPassword(const PfxPassword&) = delete;
  PfxPassword& operator=(const PfxPassword&) = delete;
  const char* Data() const { return null_ ? nullptr : utf8_.c_str(); }
  int Length() const { return static_cast<int>(utf8_.size()); }

 private:
  bool null_ = true;
  std::string utf8_;
};

}  // namespace qp::crypt
