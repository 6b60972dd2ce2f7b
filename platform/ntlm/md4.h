// MD4 (RFC 1320), needed only for the NT password hash. OpenSSL keeps MD4 in
// its legacy provider, so the layer carries its own.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qp::ntlm {

constexpr size_t kMd4Size = 16;

// Digest of count bytes into out (16 bytes).
void Md4(const void* data, size_t count, uint8_t* out);

}  // namespace qp::ntlm
