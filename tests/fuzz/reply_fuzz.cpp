// Server replies cut into arbitrary chunks through the reply reader: every
// byte fed comes out exactly once (in a reply or the carry-over), every
// reply ends with its line, and the lines split without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/reply_lines.h"
#include "client/reply_reader.h"
#include "platform/net/winsock_errors.h"
#include "platform/sys/lasterror.h"

namespace {

// Each chunk: one length byte (1-64), then that many bytes.
class FuzzChunks final : public qp::client::ChunkSource {
 public:
  FuzzChunks(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ReceiveChunk(std::string* out) override {
    if (offset_ >= size_) {
      qp::sys::SetLastError(qp::net::WSAETIMEDOUT);
      return false;
    }
    size_t length = (data_[offset_++] % 64) + 1;
    if (length > size_ - offset_) length = size_ - offset_;
    if (length == 0) return ReceiveChunk(out);
    out->append(reinterpret_cast<const char*>(data_ + offset_), length);
    fed.append(reinterpret_cast<const char*>(data_ + offset_), length);
    offset_ += length;
    return true;
  }
  std::string fed;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

void SplitLines(const std::string& text) {
  std::vector<std::string> tokens;
  std::string line = text.c_str();  // up to a NUL, as the callers see it
  qp::client::SplitBracketed(line.c_str(), tokens, "(\"", ")\"", " ");
  LONG position = 0;
  qp::client::HasLiteralMarker(line, &position);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  FuzzChunks source(data + 1, size - 1);
  qp::client::ReplyReader reader(source);
  std::string out;
  for (int step = 0; step < 64; ++step) {
    qp::client::Reply reply;
    bool ok;
    switch ((mode + step) % 4) {
      case 0:
        ok = reader.ReadReply(true, nullptr, &reply);
        break;
      case 1:
        ok = reader.ReadReply(false, "A0001", &reply);
        break;
      case 2:
        ok = reader.ReadReplyOrContinuation(false, "A0002", &reply);
        break;
      default: {
        std::string text;
        ok = reader.ReadUntil("\r\n.\r\n", &text);
        reply.text = text;
        break;
      }
    }
    if (!ok) {
      if (qp::sys::GetLastError() == qp::net::WSAEMSGSIZE) return 0;
      break;
    }
    if (reply.text.empty() || reply.dataLength > reply.text.size()) std::abort();
    if ((mode + step) % 4 != 3 && reply.text.back() != '\n') std::abort();
    SplitLines(reply.text);
    out += reply.text;
  }
  if (out + reader.CarryOver() != source.fed) std::abort();
  return 0;
}
