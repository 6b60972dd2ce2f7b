// libFuzzer target: the TNEF reader, and the calendar and vCard writers
// over what it read, on arbitrary streams.
#include <cstdint>

#include "outlook/tnef_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  qp::outlook::TnefReader reader;
  if (!reader.Decode(data, static_cast<int32_t>(size))) return 0;
  reader.MeetingToICalendar();
  reader.ContactToVCard("note");
  return 0;
}
