/*
 * Manages one heap block with a capacity, a length and a spare element for the terminator.
 * Allocation is lazy: SetLength may drop the block, and the next access through MakeUsable creates
 * a zero-filled one. Resize, Clear, Reallocate and a non-empty Assign replace the block and lose
 * its contents, while writes go through Grow, which keeps them. Pointers handed out earlier are
 * therefore invalid after any call that replaces or grows the block.
 */
#include "base/data_allocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/win_errors.h"
#include "platform/sys/lasterror.h"

namespace Data {

namespace {
constexpr DWORD kNotEnoughMemory = 14;
constexpr DWORD kBadPosition = 1413;
constexpr DWORD kMaxElements = 0xFFFFFFFEu;  // one more element is always allocated

bool Fail(DWORD code) {
  qp::sys::SetLastError(code);
  return false;
}
}  // namespace

Allocator::Allocator(DWORD allocKind) : kind_(allocKind) {}

Allocator::~Allocator() {
  FreeBlock();
  capacity_ = 0;
  length_ = 0;
}

char* Allocator::AllocBlock(DWORD elements) {
  if (elements > kMaxElements) {
    qp::sys::SetLastError(kNotEnoughMemory);
    return nullptr;
  }
  // The sum is widened before adding the spare element, so it cannot wrap in 32 bits. 128 elements
  // of width 2 take 258 bytes.
  const size_t bytes = (static_cast<size_t>(elements) + 1) * width_;
  char* block = nullptr;
  switch (kind_) {
    case 0: block = static_cast<char*>(std::calloc(bytes, 1)); break;
    case 1: block = new (std::nothrow) char[bytes]; break;
    case 2: block = static_cast<char*>(std::malloc(bytes)); break;
    default: break;
  }
  if (!block) {
    qp::sys::SetLastError(kNotEnoughMemory);
    return nullptr;
  }
  // Only the spare element is cleared here; for kinds 1 and 2 the rest is undefined until the
  // caller fills it.
  std::memset(block + static_cast<size_t>(elements) * width_, 0, width_);
  return block;
}

void Allocator::FreeBlock() {
  if (!data_) return;
  // Freeing may change the last-error value, and a caller may have set a failure code just before,
  // so it is put back afterwards.
  const DWORD saved = qp::sys::GetLastError();
  // The release must match the allocation in AllocBlock: array delete for kind 1, free for the two
  // heap kinds.
  if (kind_ == 1)
    delete[] data_;
  else
    std::free(data_);
  data_ = nullptr;
  qp::sys::SetLastError(saved);
}

// Frees the block and allocates a zero-filled one; on failure the buffer is
// left empty.
bool Allocator::ReplaceBlock(DWORD elements) {
  FreeBlock();
  capacity_ = elements;
  data_ = AllocBlock(elements);
  if (!data_) {
    capacity_ = 0;
    length_ = 0;
    return false;
  }
  if (kind_ != 0) std::memset(data_, 0, (static_cast<size_t>(elements) + 1) * width_);
  return true;
}

bool Allocator::MakeUsable() {
  if (data_ && capacity_ >= length_) return true;
  return ReplaceBlock(std::max(capacity_, length_));
}

char* Allocator::GetBuffer() { return MakeUsable() ? data_ : nullptr; }

char* Allocator::GetData() {
  if (!MakeUsable()) return nullptr;
  // This write is within the block even when the length equals the capacity, because of the spare
  // element.
  std::memset(data_ + static_cast<size_t>(length_) * width_, 0, width_);
  return data_;
}

bool Allocator::Reallocate() { return ReplaceBlock(std::max(capacity_, length_)); }

void Allocator::SetLength(DWORD n) {
  length_ = n;
  // Setting the capacity to 0 makes the next MakeUsable allocate exactly the new length. Within
  // the capacity the block and its contents stay, and only the terminator moves.
  if (n > capacity_) {
    FreeBlock();
    capacity_ = 0;
  } else if (data_) {
    std::memset(data_ + static_cast<size_t>(n) * width_, 0, width_);
  }
}

bool Allocator::Resize(DWORD n) {
  SetLength(n);
  if (!ReplaceBlock(std::max(capacity_, n))) return false;
  length_ = n;
  return true;
}

bool Allocator::Clear(DWORD n) {
  if (!Resize(n)) return false;
  // The capacity gained by Resize remains, so up to n elements can be written afterwards without
  // growing.
  length_ = 0;
  std::memset(data_, 0, width_);
  return true;
}

bool Allocator::Assign(const void* bytes, LONG n, DWORD extra) {
  if (!bytes || n <= 0) {
    length_ = 0;
    if (data_) std::memset(data_, 0, width_);
    return true;
  }
  // Added in 64 bits, since a large extra could wrap a 32-bit sum and pass the limit check.
  const uint64_t total = static_cast<uint64_t>(n) + extra;
  if (total > kMaxElements) {
    FreeBlock();
    capacity_ = 0;
    length_ = 0;
    return Fail(kNotEnoughMemory);
  }
  SetLength(static_cast<DWORD>(total));
  // The old block is freed before the copy, so bytes must not point into this buffer.
  if (!ReplaceBlock(std::max(capacity_, static_cast<DWORD>(total)))) return false;
  std::memcpy(data_, bytes, static_cast<size_t>(n));
  length_ = static_cast<DWORD>(n);
  return true;
}

bool Allocator::PutByteAt(LONG position, BYTE byte) { return WriteAt(position, &byte, 1); }

bool Allocator::WriteAt(LONG position, const void* bytes, LONG n) {
  // A position equal to the length is allowed; that is how Append and AppendByte work.
  if (n < 0 || position < 0 || static_cast<DWORD>(position) > length_) return Fail(kBadPosition);
  if (static_cast<int64_t>(position) + n > INT32_MAX) return Fail(kBadPosition);
  if (n > 0 && !bytes) return Fail(ERROR_INVALID_PARAMETER);
  if (!MakeUsable()) return false;
  if (n > 0) {
    const int64_t room = static_cast<int64_t>(capacity_) - position;
    // With capacity 128, position 120 and 20 bytes, the room is 8. Grow then needs 12 more but
    // adds its step of 128, giving 256.
    if (room < n && !Grow(position, static_cast<DWORD>(n))) return false;
    std::memcpy(data_ + position, bytes, static_cast<size_t>(n));
  }
  // A write in the middle also cuts the tail: 2 bytes at position 3 of a 10-byte buffer leave
  // length 5. The terminator is written later, by GetData.
  length_ = static_cast<DWORD>(position + n);
  return true;
}

// Grows so that n elements fit at position, by at least the growth step;
// on failure the buffer stays as it was.
bool Allocator::Grow(LONG position, DWORD n) {
  const uint64_t needed = static_cast<uint64_t>(n) - (static_cast<int64_t>(capacity_) - position);
  const uint64_t newCapacity = capacity_ + std::max<uint64_t>(needed, growthStep_);
  if (newCapacity > kMaxElements) return Fail(kNotEnoughMemory);
  char* block = AllocBlock(static_cast<DWORD>(newCapacity));
  if (!block) return false;
  if (kind_ != 0) std::memset(block, 0, (static_cast<size_t>(newCapacity) + 1) * width_);
  // The old block is released only after this copy, so the failures above leave the contents
  // intact.
  std::memcpy(block, data_, static_cast<size_t>(std::min(length_, capacity_)) * width_);
  FreeBlock();
  data_ = block;
  capacity_ = static_cast<DWORD>(newCapacity);
  // The step doubles with each growth, 128, 256 and so on to 16384, then stays at the limit of
  // 20480.
  growthStep_ = growthStep_ * 2 < growthLimit_ ? growthStep_ * 2 : growthLimit_;
  return true;
}

}  // namespace Data
