// A transport host for tests that drive a Transport directly: it cancels
// nothing, is never in a data stream, keeps every record the transport
// writes, and has the timeout its test gives it.
#pragma once

#include <cstddef>
#include <string>

#include "client/clock.h"
#include "client/transport.h"

namespace qp::test {

class RecordingTransportHost : public client::TransportHost {
 public:
  explicit RecordingTransportHost(LONG timeoutSeconds) : timeout_(timeoutSeconds) {}

  client::Clock& GetClock() const override { return client::SystemClock(); }
  LONG TransportTimeout() override { return timeout_; }
  void SetTimedOut() override {}
  bool IdleCancelled() override { return false; }
  void RecordTransportText(const char* text, size_t length) override { transcript.append(text, length); }
  bool SendCommandCancelled(const void*, LONG, bool) override { return false; }
  bool ReceiveResponseCancelled(const void*, LONG, bool) override { return false; }
  bool StreamPieceSentCancelled(LONG) override { return false; }
  bool InReceivingDataStream() override { return false; }
  bool InSendingDataStream() override { return false; }

  std::string transcript;

 protected:
  ~RecordingTransportHost() = default;

 private:
  LONG timeout_;
};

}  // namespace qp::test
