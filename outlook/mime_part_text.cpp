/*
 * Joins header fields whose type, name and content id have passed through OneLine with the base64
 * form of the bytes, and returns that text together with the raw bytes in a MsgPart.
 */
#include "outlook/mime_part_text.h"

#include <algorithm>
#include <cstdlib>

#include "base/base64.h"
#include "base/format_string.h"
#include "base/header_words.h"

namespace qp::outlook {

std::string OneLine(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
  return text;
}

MsgPart MakeBase64Part(const std::string& contentType, const std::string& fileName, const std::string& contentId,
                       std::vector<uint8_t> bytes) {
  // A NUL would end the C string early, so OneLine must come first.
  const std::string name = EncodeHeaderWord(OneLine(fileName).c_str(), "utf-8");
  std::string text = "Content-Type: " + OneLine(contentType) + ";\r\n\tname=\"" + name + "\"\r\n";
  text += "Content-Transfer-Encoding: base64\r\n";
  if (!contentId.empty()) {
    text += "Content-ID: " + OneLine(contentId) + "\r\n\r\n";
  } else {
    text += "Content-Disposition: attachment;\r\n\tfilename=\"" + name + "\"\r\n\r\n";
  }
  char* encoded = nullptr;
  const int n = Base64Encode(bytes.data(), static_cast<int>(bytes.size()), &encoded, true, 76, "\r\n");
  if (encoded) text.append(encoded, static_cast<size_t>(n));
  std::free(encoded);
  // The bytes move out only after the encoder has read them; MsgToMime replaces the index 0.
  return {std::move(text), std::move(bytes), 0};
}

}  // namespace qp::outlook
