// libFuzzer target: the compound-file reader on arbitrary bytes, then the
// .msg reading over what it found (embedded messages go through the writer).
#include <cstdint>
#include <span>

#include "outlook/msg_record.h"
#include "platform/storage/compound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  qp::storage::Element root;
  if (qp::storage::ReadCompoundFile(bytes, root) == qp::storage::ReadResult::kOk) {
    qp::storage::Element again;
    qp::storage::ReadCompoundFile(qp::storage::WriteCompoundFile(root), again);
  }
  qp::outlook::MsgRecord record;
  qp::outlook::ReadMsg(record, bytes);
  return 0;
}
