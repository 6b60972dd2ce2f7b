/*
 * Converts between the pipe's big-endian words and memory, doing no input or output itself;
 * callers supply complete headers and bodies.
 */
#include "client/queue_packet.h"

namespace qp::client {

uint32_t ReadBigEndian32(const unsigned char* bytes) {
  // Each byte is widened before its shift, as 0x80 or more shifted by 24 would overflow int.
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

void AppendBigEndian32(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value >> 24));
  out.push_back(static_cast<char>(value >> 16));
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value));
}

std::string BuildRequestPacket(uint32_t command, std::string_view payload) {
  uint32_t length = static_cast<uint32_t>(payload.size());
  std::string packet;
  packet.reserve(kQueueRequestHeaderSize + payload.size());
  AppendBigEndian32(packet, kQueuePacketMagic);
  AppendBigEndian32(packet, command);
  // This word counts the length word too: 5 payload bytes give 9, then 5. SendPkg limits the
  // payload so that the sum cannot wrap.
  AppendBigEndian32(packet, length + 4);
  AppendBigEndian32(packet, length);
  packet.append(payload);
  return packet;
}

bool ParseReplyHeader(const unsigned char* header, QueueReply& reply) {
  reply.first = ReadBigEndian32(header);
  reply.kind = ReadBigEndian32(header + 4);
  reply.bodyLength = ReadBigEndian32(header + 8);
  return reply.kind <= kQueueMaxKind;
}

bool ParsePkgBody(std::string_view body, QueueReply& reply) {
  if (body.size() < 4) return false;
  uint32_t length = ReadBigEndian32(reinterpret_cast<const unsigned char*>(body.data()));
  // The size test above keeps this subtraction from wrapping. A 10-byte body can hold at most 6
  // bytes of text; bytes after the text are ignored.
  if (length > body.size() - 4) return false;
  reply.textLength = length;
  reply.text.assign(body.substr(4, length));
  reply.hasText = true;
  return true;
}

}  // namespace qp::client
