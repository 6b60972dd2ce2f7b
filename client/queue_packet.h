// The framed packets of the queue service's pipe: every integer a
// big-endian u32. A request is {0xEF02, command, length + 4, length} and
// the payload; a reply is {first word, kind, body length B} and, when B is
// at least 1, a body holding a text length L and L bytes of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qp::client {

constexpr uint32_t kQueuePacketMagic = 0xEF02;
constexpr uint32_t kQueuePushJob = 1;  // the payload is a job text
constexpr uint32_t kQueueEnd = 4;      // goodbye, no payload
constexpr uint32_t kQueueMaxKind = 4;
constexpr size_t kQueueRequestHeaderSize = 16;
constexpr size_t kQueueReplyHeaderSize = 12;

// What the service answered.
struct QueueReply {
  uint32_t first = 0;  // not examined
  uint32_t kind = 0;
  uint32_t bodyLength = 0;
  uint32_t textLength = 0;
  bool hasText = false;
  std::string text;
};

uint32_t ReadBigEndian32(const unsigned char* bytes);
void AppendBigEndian32(std::string& out, uint32_t value);

// Header and payload in one block, ready to be written.
std::string BuildRequestPacket(uint32_t command, std::string_view payload);

// Fills the three header words; false for a kind above 4.
bool ParseReplyHeader(const unsigned char* header, QueueReply& reply);

// The body of a reply: false when it is shorter than 4 bytes or its text
// length exceeds the rest; L = 0 is an empty text.
bool ParsePkgBody(std::string_view body, QueueReply& reply);

// A body length of 0, or negative as a signed number, means no body.
inline bool ReplyHasBody(uint32_t bodyLength) { return static_cast<int32_t>(bodyLength) >= 1; }

}  // namespace qp::client
