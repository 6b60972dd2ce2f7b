// One dialogue with the queue service over its pipe: connect, framed
// packets out and in, close. Failures keep the system error for the
// caller's error record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/queue_packet.h"
#include "platform/com/types.h"
#include "platform/pipe/pipe.h"

namespace qp::client {

// The pipe the queue service listens on; the service uses the same name.
extern const char16_t kQueuePipeName[];

struct QueueConnectorLimits {
  DWORD busyWaitMs = 10000;  // how long a busy pipe is waited for
  DWORD timeoutMs = 60000;   // every read and write of a packet (10060 after)
};

class QueueConnector {
 public:
  explicit QueueConnector(const char16_t* pipeName = kQueuePipeName, QueueConnectorLimits limits = {})
      : m_PipeName(pipeName), m_Limits(limits) {}

  bool Connect();
  void Close() { m_Pipe.Close(); }

  // A request packet: the header for the command and the payload's length,
  // then the payload (none for the end command).
  bool SendPkg(uint32_t command, std::string_view payload = {});
  bool WritePkg(uint32_t command, std::string_view payload);
  // Writes in pieces of at most 8,194 bytes until all are written.
  bool WriteAll(std::string_view bytes);

  // One reply packet: the header, then the body when it has one.
  bool RecvPkg(QueueReply& reply);
  // Appends exactly count bytes to out.
  bool ReadExact(std::string& out, size_t count);

  // The stored error, or 13 when the service failed without one.
  DWORD LastErrorCode() const { return m_LastError ? m_LastError : kInvalidData; }

 private:
  static constexpr DWORD kInvalidData = 13;
  bool StoreSystemError();

  const char16_t* m_PipeName;
  QueueConnectorLimits m_Limits;
  DWORD m_LastError = 0;
  qp::pipe::PipeClient m_Pipe;
};

}  // namespace qp::client
