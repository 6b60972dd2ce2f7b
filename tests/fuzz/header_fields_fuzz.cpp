// libFuzzer target: the header-field reader and editor on arbitrary header
// blocks, with a field name taken from the input.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/header_addresses.h"
#include "base/header_fields.h"

// Splits the input into a field name and a header block, then runs the readers before the editors.
// Values found by name are passed on to the value, parameter and address parsers, then fields are
// read by index and the end of the header is sought. Offsets and pointers that leave the block
// trap, as does a removal that makes the text longer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // "name\0header": a field name, then the header text.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  // For example, "To\0To: a" gives the name "To" and the header "To: a". Input without a zero byte
  // is all header, searched for "Subject".
  const std::string name = split == std::string::npos ? "Subject" : input.substr(0, split);
  const std::string header = split == std::string::npos ? input : input.substr(split + 1);
  const char* text = header.c_str();

  std::string value, other;
  DWORD end = 0;
  DWORD start = 0;
  for (int occurrence = 0; occurrence < 3; ++occurrence) {
    if (GetHeaderField(text, name.c_str(), value, &end, &start, occurrence)) {
      if (end > header.size() || start > end) __builtin_trap();
      GetHeaderMainValue(value.c_str(), other);
      GetHeaderParameter(value.c_str(), "boundary", other);
      GetHeaderParameter(value.c_str(), name.c_str(), other);
      // Ends when the splitter returns null. Both outputs go to the same string, as only the walk
      // matters here.
      for (const char* p = value.c_str(); p;) p = SplitHeaderValue(p, other, other);
      std::string display, address;
      ParseAddress(value.c_str(), display, address, 65001, true);
      std::vector<std::string> list;
      SplitAddressList(value.c_str(), list);
    }
  }
  for (DWORD index = 0; index < 4; ++index) {
    if (GetHeaderFieldAt(text, value, other, index, &end) && end > header.size()) __builtin_trap();
  }
  if (const char* blank = FindHeaderEnd(text)) {
    if (blank < text || blank > text + header.size()) __builtin_trap();
  }
  FindHeaderEndCrLf(text);

  std::string edited = header;
  RemoveHeaderField(name.c_str(), edited, true);
  if (edited.size() > header.size()) __builtin_trap();
  // Restored from the untouched header, so the second removal does not work on the result of the
  // first.
  edited = header;
  RemoveHeaderField(name.c_str(), edited, false);
  AppendHeaderField(name.c_str(), "value", edited);
  return 0;
}
