// libFuzzer target: the JSON scanner, the token payload and the RSA key
// parser on arbitrary text and bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/json_scan.h"
#include "base/jwt_payload.h"
#include "base/key_import.h"

namespace {

// Feeds the same C string to each scanner function and drops the results, so a crash or sanitizer
// report is what shows a fault; only the two skip functions have their answers checked, and a
// position past the end of the text traps. The entry point cuts the input at the first \x01 into
// document and path for this function, then gives the uncut input to ParseKey. There every key
// that parses is also turned into a private key blob, so the blob builder sees whatever components
// the parsers accept.
void ScanJson(const std::string& json, const std::string& path) {
  const char* text = json.c_str();
  JsonGetValue(text, path.c_str());
  JsonGetString(text, path.c_str());
  JsonGetInt(text, path.c_str());
  bool found = false;
  JsonFindMember(text, path.c_str(), &found);
  std::string key, value;
  JsonSplitMember(text, &key, &value);
  std::vector<std::string> list;
  JsonSplitArray(text, &list);
  for (const std::string& element : list) JsonUnescape(element.c_str());
  JsonUnescape(text);
  JwtGetPayload(text);
  // Measured on the C string, not taken from json.size(): with a NUL inside the input, the
  // scanners' text ends there, and so must the bound.
  const size_t length = std::strlen(text);
  // Starts on the terminator too, so "ab" is tried at 0, 1 and 2; the cap of eight starts keeps
  // long inputs fast.
  for (size_t pos = 0; pos <= length && pos < 8; ++pos) {
    const size_t end = JsonSkipNested(text, '{', '}', pos);
    if (end != kJsonNone && end > length) __builtin_trap();
    const size_t stop = JsonSkipString(text, pos);
    if (stop != kJsonNone && stop > length) __builtin_trap();
  }
}

void ParseKey(const std::string& text, const uint8_t* data, size_t size) {
  RsaKeyComponents* key = ImportPemRsaKey(text.c_str());
  if (key) {
    Data::Allocator blob;
    BuildPrivateKeyBlob(*key, blob);
    DeleteRsaKeyComponents(&key);
  }
  const DWORD length = static_cast<DWORD>(size);
  for (auto parse : {ParseRsaPrivateKeyDer, ParsePrivateKeyInfoDer, ParseRsaPublicKeyDer,
                     ParseSubjectPublicKeyInfoDer}) {
    RsaKeyComponents* parsed = parse(data, length);
    if (parsed) {
      for (const RsaKeyPart& part : parsed->parts) {
        // A component comes out of the DER itself, so it cannot be longer than the whole input.
        if (part.length > size) __builtin_trap();
      }
      Data::Allocator blob;
      BuildPrivateKeyBlob(*parsed, blob);
    }
    DeleteRsaKeyComponents(&parsed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // "json\x01path": a document and a key path; the whole input is also
  // tried as key text and as DER.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\x01');
  const std::string json = split == std::string::npos ? input : input.substr(0, split);
  // Without a separator a fixed two-step path is used; with several, the later \x01 bytes stay in
  // the path.
  const std::string path = split == std::string::npos ? "a:b" : input.substr(split + 1);
  ScanJson(json, path);
  ParseKey(input, data, size);
  return 0;
}
