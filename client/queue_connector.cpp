#include "client/queue_connector.h"

#include <algorithm>

#include "platform/core/win_errors.h"
#include "platform/sys/lasterror.h"

namespace qp::client {

// Shared with the queue service; fixed for good.
const char16_t kQueuePipeName[] = u"\\\\.\\pipe\\{8F3C2A61-5D47-4E9B-A1C6-2B7E90D43F58}";

namespace {

constexpr size_t kWritePiece = 8194;
// Bodies grow as their bytes arrive, so an announced length alone costs
// no memory.
constexpr size_t kReadPiece = 64 * 1024;

}  // namespace

bool QueueConnector::StoreSystemError() {
  m_LastError = qp::sys::GetLastError();
  return false;
}

bool QueueConnector::Connect() {
  // A stream carries the packets in order, so there is no read mode to set.
  return m_Pipe.Open(m_PipeName, m_Limits.busyWaitMs) || StoreSystemError();
}

bool QueueConnector::SendPkg(uint32_t command, std::string_view payload) {
  if (payload.size() > UINT32_MAX - 4) {
    m_LastError = ERROR_INVALID_PARAMETER;
    return false;
  }
  return WritePkg(command, payload);
}

bool QueueConnector::WritePkg(uint32_t command, std::string_view payload) {
  return WriteAll(BuildRequestPacket(command, payload));
}

bool QueueConnector::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    long written = m_Pipe.Write(bytes.data(), std::min(bytes.size(), kWritePiece), m_Limits.timeoutMs);
    if (written <= 0) return StoreSystemError();
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool QueueConnector::ReadExact(std::string& out, size_t count) {
  char piece[kReadPiece];
  while (count > 0) {
    long got = m_Pipe.Read(piece, std::min(count, sizeof piece), m_Limits.timeoutMs);
    if (got <= 0) return StoreSystemError();
    out.append(piece, static_cast<size_t>(got));
    count -= static_cast<size_t>(got);
  }
  return true;
}

bool QueueConnector::RecvPkg(QueueReply& reply) {
  reply = QueueReply();
  std::string header;
  if (!ReadExact(header, kQueueReplyHeaderSize)) return false;
  if (!ParseReplyHeader(reinterpret_cast<const unsigned char*>(header.data()), reply)) return false;
  if (!ReplyHasBody(reply.bodyLength)) return true;
  std::string body;
  if (!ReadExact(body, reply.bodyLength)) return false;
  return ParsePkgBody(body, reply);
}

}  // namespace qp::client
