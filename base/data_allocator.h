// Growable, always zero-terminated buffers: bytes (Data::Allocator) and
// UTF-16 units (Data::UnicodeAllocator). Failures are reported by result
// and the thread's last-error value (14 no memory, 1413 bad position).
#pragma once

#include "platform/com/types.h"

namespace Data {

class Allocator {
 public:
  // kind: 0 zero-filled heap (what every user passes), 1 non-throwing new,
  // 2 plain heap.
  explicit Allocator(DWORD allocKind = 0);
  virtual ~Allocator();
  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;

  // The block with the element at the length zeroed; allocates when there
  // is no block or the capacity is below the length (contents lost). Null
  // when allocation fails.
  char* GetData();
  // As GetData, without writing the terminator.
  char* GetBuffer();
  DWORD GetLength() const { return length_; }
  // For a platform call that reports a size through the length.
  DWORD* GetLengthPtr() { return &length_; }
  DWORD GetCapacity() const { return capacity_; }
  DWORD GetGrowthStep() const { return growthStep_; }

  // Fresh zero-filled block of max(capacity, length) elements.
  bool Reallocate();
  // Beyond the capacity the block is dropped until the next access.
  void SetLength(DWORD n);
  // Fresh zero-filled block of max(capacity, n) elements, length n.
  bool Resize(DWORD n);
  // Resize, then length 0.
  bool Clear(DWORD n);
  // Fresh block with room for n + extra, the n bytes copied, length n.
  // Null bytes or n <= 0: length 0, true.
  bool Assign(const void* bytes, LONG n, DWORD extra = 0);

  // Byte-wide buffers only. Positions below 0 or above the length fail;
  // the length becomes position + count.
  bool PutByteAt(LONG position, BYTE byte);
  bool WriteAt(LONG position, const void* bytes, LONG n);
  bool AppendByte(BYTE byte) { return PutByteAt(static_cast<LONG>(length_), byte); }
  bool Append(const void* bytes, LONG n) { return WriteAt(static_cast<LONG>(length_), bytes, n); }

 protected:
  DWORD width_ = 1;

 private:
  char* AllocBlock(DWORD elements);
  void FreeBlock();
  bool ReplaceBlock(DWORD elements);
  bool MakeUsable();
  bool Grow(LONG position, DWORD n);

  char* data_ = nullptr;
  DWORD capacity_ = 0;
  DWORD length_ = 0;
  DWORD kind_;
  DWORD growthStep_ = 128;
  DWORD growthLimit_ = 20480;
};

// Two-byte elements for UTF-16 text: sized with Resize, filled and read
// through GetData.
class UnicodeAllocator : public Allocator {
 public:
  UnicodeAllocator() : Allocator(0) { width_ = 2; }
  char16_t* GetData() { return reinterpret_cast<char16_t*>(Allocator::GetData()); }
  char16_t* GetBuffer() { return reinterpret_cast<char16_t*>(Allocator::GetBuffer()); }
};

}  // namespace Data
