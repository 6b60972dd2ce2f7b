// A message's bytes as one immutable block from std::malloc that several
// owners may hold: the Mail that loaded it and the attachments it made of
// its parts, which read their ranges of it instead of copies and keep it
// alive when they outlive the Mail. Nothing writes into a block once it is
// held here.
#pragma once

#include <cstdlib>
#include <memory>

#include "platform/com/types.h"

namespace qp::message {

// Owns bytes (std::malloc'd); a control block that cannot be made throws
// bad_alloc after freeing them.
inline std::shared_ptr<const BYTE> SharedBlock(BYTE* bytes) {
  return std::shared_ptr<const BYTE>(bytes, [](const BYTE* p) { std::free(const_cast<BYTE*>(p)); });
}

class SharedBytes {
 public:
  const BYTE* get() const { return block_.get(); }
  explicit operator bool() const { return block_ != nullptr; }

  // Takes bytes (std::malloc'd, or null); a block left by another owner
  // stays with that owner.
  void reset(BYTE* bytes = nullptr) {
    if (!bytes) {
      block_.reset();
      return;
    }
    block_ = SharedBlock(bytes);
  }

  // One more owner of the block.
  std::shared_ptr<const BYTE> Share() const { return block_; }

 private:
  std::shared_ptr<const BYTE> block_;
};

}  // namespace qp::message
