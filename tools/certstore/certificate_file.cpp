/*
 * Turns the bytes of a file into DER blobs. ReadCertificates sends anything containing a PEM begin
 * marker to ReadPem, which decodes one CERTIFICATE block after another; other content becomes a
 * single blob as it is, with no look at its structure, so bad DER shows up only when the caller
 * parses it. Results are appended to *out, and blocks decoded before a bad one stay there even
 * though the call returns false.
 */
#include "tools/certstore/certificate_file.h"

#include <fstream>
#include <iterator>

namespace certstore {
namespace {

constexpr size_t kMaxFile = 4 << 20;
const std::string kBegin = "-----BEGIN CERTIFICATE-----";
const std::string kEnd = "-----END CERTIFICATE-----";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 with line breaks and final padding; false on any other character.
bool DecodeBase64(const std::string& text, Der* out) {
  // bits holds input not yet written out and count says how many bits that is. For "TW" the
  // sextets 19 and 22 make 1238 in 12 bits: 1238 >> 4 gives the byte 77, and the low 4 bits, 6,
  // wait for the next character.
  unsigned bits = 0;
  int count = 0;
  bool padded = false;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    int v = Sextet(c);
    if (v < 0 || padded) return false;
    bits = (bits << 6) | static_cast<unsigned>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out->push_back(static_cast<BYTE>(bits >> count));
      bits &= (1u << count) - 1;
    }
  }
  return !out->empty();
}

bool ReadPem(const std::string& text, std::vector<Der>* out, std::string* error) {
  for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
    size_t body = at + kBegin.size();
    size_t end = text.find(kEnd, body);
    Der der;
    if (end == std::string::npos || !DecodeBase64(text.substr(body, end - body), &der)) {
      *error = "a CERTIFICATE block that is not base64 or has no end line";
      return false;
    }
    out->push_back(std::move(der));
    at = end + kEnd.size();
  }
  if (out->empty()) *error = "no CERTIFICATE block in the PEM text";
  return !out->empty();
}

}  // namespace

bool ReadCertificates(const std::string& file, std::vector<Der>* out, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    *error = "cannot read " + file;
    return false;
  }
  if (bytes.empty() || bytes.size() > kMaxFile) {
    *error = file + (bytes.empty() ? " is empty" : " is too large for a certificate file");
    return false;
  }
  // Any PEM label counts, so a file with only a private key gets the "no CERTIFICATE block" error
  // and is not passed on as DER.
  bool pem = bytes.find("-----BEGIN ") != std::string::npos;
  if (!pem) {
    out->push_back(Der(bytes.begin(), bytes.end()));
    return true;
  }
  if (ReadPem(bytes, out, error)) return true;
  *error = file + ": " + *error;
  return false;
}

}  // namespace certstore
