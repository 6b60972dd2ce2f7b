// The client's TCP transport: one non-blocking socket with waits that poll
// in 100-microsecond steps, tell the owner between the steps (so a host on
// one thread stays responsive and can cancel) and end after the owner's
// time-out; sends in pieces of at most 8,194 bytes.
//
// The owner (CMailClient) implements TransportHost, the transport's only
// view of it:
//   GetClock                  the clock of every wait (a test replaces it).
//   TransportTimeout          seconds a single wait may last; a wait ends
//                             when more than that has passed (10060).
//   SetTimedOut               a wait ran out of time (m_TimedOut).
//   IdleCancelled             OnIdle: between the polls of a wait (about
//                             every 5 ms while receiving), every eleventh
//                             piece of a send, each piece of an unrecorded
//                             data-stream send.
//   RecordTransportText       a text for the transcript and the log: a
//                             received chunk, a piece about to be sent, the
//                             masked form of a credential line, "Connected".
//   SendCommandCancelled      OnSendCommand for a recorded piece, before it
//                             is sent.
//   ReceiveResponseCancelled  OnReceiveResponse for a received chunk, after
//                             it was recorded (IsDataStream FALSE).
//   StreamPieceSentCancelled  a piece of an outgoing data stream was sent:
//                             the owner adds the bytes to m_StreamSent and
//                             fires OnSendingDataStream.
//   InReceivingDataStream     chunks are then neither recorded nor announced.
//   InSendingDataStream       pieces are then not recorded; OnSendCommand
//                             carries IsDataStream TRUE.
// Every ...Cancelled call returns true when a handler set Cancel; the owner
// keeps that mark (m_Cancelled) itself, the transport stores 1223 and stops.
// Every failure leaves its number in the thread's last-error value (socket
// errors as Winsock numbers) and the owner stores it in its error record.
#pragma once

#include <cstddef>
#include <string>

#include "client/clock.h"
#include "client/reply_reader.h"
#include "platform/com/types.h"
#include "platform/net/socket.h"

namespace qp::client {

class TransportHost {
 public:
  virtual Clock& GetClock() const = 0;
  virtual LONG TransportTimeout() = 0;
  virtual void SetTimedOut() = 0;
  virtual bool IdleCancelled() = 0;
  virtual void RecordTransportText(const char* text, size_t length) = 0;
  virtual bool SendCommandCancelled(const void* bytes, LONG count, bool isDataStream) = 0;
  virtual bool ReceiveResponseCancelled(const void* bytes, LONG count, bool isDataStream) = 0;
  virtual bool StreamPieceSentCancelled(LONG bytes) = 0;
  virtual bool InReceivingDataStream() = 0;
  virtual bool InSendingDataStream() = 0;

 protected:
  ~TransportHost() = default;
};

// A filter between the reader/sender and the socket (the TLS channel). It
// does its own socket I/O through the transport's plain operations and
// hands out plaintext, which the transport records and announces like a
// plain chunk; SendPlaintext records and announces what it sends itself.
class StreamFilter {
 public:
  // Appends at least one byte of plaintext; false with the last-error value.
  virtual bool ReceivePlaintext(std::string* out) = 0;
  virtual bool SendPlaintext(const char* data, size_t length, const char* masked) = 0;
  // Bytes received from the socket wait inside the filter.
  virtual bool HasBuffered() = 0;

 protected:
  ~StreamFilter() = default;
};

// The connection is the ChunkSource of the reply reader its owner keeps
// (SetReader): the transport only hands over or drops the bytes that reader
// carried over, when it closes, when the proxies read exact counts and when
// a wait asks whether anything is held already.
class Transport final : public ChunkSource {
 public:
  static constexpr long kPollStepMicros = 100;
  static constexpr int kReceivePauseMillis = 5;
  static constexpr size_t kReceiveBuffer = 8195;
  static constexpr size_t kSendPiece = 8194;
  static constexpr int kPiecesPerIdle = 10;
  static constexpr size_t kPeekWindowStep = 256;
  static constexpr size_t kMaxPeek = 64 * 1024;

  explicit Transport(TransportHost& host) : host_(host) {}
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Connects to the first address of host that accepts, trying them in the
  // resolver's order, each with a time-out of its own; records "Connected\r\n".
  // A cancel ends the whole connect. Any previous connection is closed first.
  bool SocketConnect(const char* host, int port);
  // Shuts down the sending side and closes; carried-over bytes go too.
  void Close();
  bool IsOpen() const { return socket_.Valid(); }
  const net::Socket& Socket() const { return socket_; }

  // One recv with the time-out: the count, 0 when the peer closed (error
  // 10060), -1 on failure, time-out (10060) or cancel (1223).
  long SocketRecv(char* buffer, size_t size);
  // One 100 us poll; false when the poll failed.
  bool SocketReadable(bool* readable) const;
  // One chunk (appended) of at most 8,195 bytes from the socket, or the
  // filter's plaintext, recorded and announced outside data-stream mode.
  bool ReceiveChunk(std::string* out) override;
  // Without a filter, one SocketRecv of up to size bytes straight into
  // buffer (message data in large blocks), recorded and announced as a
  // chunk outside data-stream mode; through the filter as ReceiveChunk.
  size_t ReceiveInto(char* buffer, size_t size, std::string* spill) override;
  // Exactly count bytes, no recording, no events (proxy handshakes).
  bool RecvExact(char* buffer, size_t count);
  // Waits until the pending bytes contain the terminator and hands them out
  // without consuming them; 64 KB without the terminator fails (10040).
  bool PeekUntil(const char* terminator, std::string* text);
  // What WaitForData saw.
  enum class WaitResult { kData, kWoken, kTimedOut, kFailed };
  // One wait without idle events or pauses: until the socket is readable,
  // wakeFd is readable or millis pass (below 0: no limit). Bytes already
  // held (carried over, or inside the filter) count as data at once. The
  // new-mail wait blocks here, so the host can wake it through wakeFd.
  WaitResult WaitForData(int wakeFd, int millis);
  // Received bytes wait in the reader or the filter.
  bool HasBuffered();
  // The reader over this connection whose carried-over bytes belong to it
  // (null: none). The reader is its owner's, never the transport's.
  void SetReader(ReplyReader* reader) { reader_ = reader; }
  // Drops what the reader carried over (TLS must never read it).
  void DiscardCarried();
  // Sends length bytes. With record, pieces are recorded (or the masked
  // form once in their place) and announced with OnSendCommand.
  bool SocketSend(const char* data, size_t length, bool record, const char* masked = nullptr);

  // Protocol text: through the filter when one is set, else SocketSend
  // with record.
  bool SendData(const char* data, size_t length, const char* masked = nullptr);
  // Puts a filter between the reader/sender and the socket (null: none).
  // Close drops it.
  void SetFilter(StreamFilter* filter) { filter_ = filter; }
  bool Filtered() const { return filter_ != nullptr; }


 private:
  bool ConnectAddress(const net::Address& address, bool* cancelled);
  // Sends one whole piece, waiting while the socket cannot take it.
  bool SendPiece(const char* data, size_t length);
  // More than the time-out has passed since start.
  bool Expired(int64_t start);
  bool Cancel();

  TransportHost& host_;
  net::Socket socket_;
  ReplyReader* reader_ = nullptr;
  StreamFilter* filter_ = nullptr;
};

}  // namespace qp::client
