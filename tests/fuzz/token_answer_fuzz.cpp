// libFuzzer target: hostile token answers and tokens: the answer's values,
// the claims of the tokens it names, and arrays split the way scripts get
// them.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_scan.h"
#include "signin/token_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string json(reinterpret_cast<const char*>(data), size);
  const qp::signin::TokenAnswer answer = qp::signin::ParseTokenAnswer(json.c_str());
  if (answer.expiresInSeconds < 1) __builtin_trap();
  qp::signin::EmailClaim(answer.idToken);
  qp::signin::UserNameClaim(answer.accessToken);
  // The input itself as a token, its payload read as JSON.
  qp::signin::UserNameClaim(json);
  std::vector<std::string> elements;
  JsonSplitArray(json.c_str(), &elements);
  for (const std::string& element : elements) {
    if (element.size() > json.size()) __builtin_trap();
  }
  return 0;
}
