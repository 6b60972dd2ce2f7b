/*
 * Turns received bytes into requests and scripted replies into the bytes of their heads. There are
 * no sockets and no state here: the caller keeps the receive buffer, and a whole request is cut
 * off its front once it is there. Its head is split into fields, and the result can be held
 * against an expectation. One lookup by field name serves the body length, the comparison and the
 * reply head. The NTLM challenge is laid out by hand, fixed part first, then the data its offsets
 * point to.
 */
#include "tests/support/scripted_http_wire.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qp::test {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Trim(const std::string& text) {
  size_t from = text.find_first_not_of(" \t");
  size_t to = text.find_last_not_of(" \t");
  return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

// Expects the head with the CR LF of its last line still on, as TakeRequest passes it. "end"
// stands on the CR LF before the next field, so the loop stops when nothing follows it. In "GET /a
// HTTP/1.1" the spaces are at 3 and 6, which gives the two characters "/a" from 4 as the path.
void ParseHead(const std::string& head, RecordedRequest* out) {
  size_t end = head.find("\r\n");
  std::string line = head.substr(0, end);
  size_t space = line.find(' ');
  out->method = line.substr(0, space);
  out->path = line.substr(space + 1, line.rfind(' ') - space - 1);
  out->headers.clear();
  while (end != std::string::npos && end + 2 < head.size()) {
    size_t next = head.find("\r\n", end + 2);
    std::string field = head.substr(end + 2, next - end - 2);
    size_t colon = field.find(':');
    if (colon != std::string::npos) out->headers.emplace_back(field.substr(0, colon), Trim(field.substr(colon + 1)));
    end = next;
  }
}

void Put16(std::string* s, size_t at, uint32_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string* s, size_t at, uint32_t v) {
  Put16(s, at, v & 0xFFFF);
  Put16(s, at + 2, v >> 16);
}

// A zero after each character makes UTF-16LE, which holds for ASCII only: "QP" becomes the four
// bytes Q 0 P 0.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string(1, c) + '\0';
  return out;
}

// The length counts the value's bytes, not its characters and not the four bytes of id and length
// before it.
std::string AvPair(uint16_t id, const std::string& value) {
  std::string pair(4, '\0');
  Put16(&pair, 0, id);
  Put16(&pair, 2, static_cast<uint32_t>(value.size()));
  return pair + value;
}

}  // namespace

bool TakeRequest(std::string* buffer, RecordedRequest* out) {
  size_t headEnd = buffer->find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  ParseHead(buffer->substr(0, headEnd + 2), out);
  // Without the field strtoul gets "" and gives 0, so such a request ends with its head.
  size_t length = std::strtoul(FieldValue(out->headers, "Content-Length").c_str(), nullptr, 10);
  size_t total = headEnd + 4 + length;
  // Nothing has been erased yet, so the caller can append more bytes and try again. By now *out
  // already has the method, path and fields; they are parsed anew next time.
  if (buffer->size() < total) return false;
  out->raw = buffer->substr(0, total);
  out->body = buffer->substr(headEnd + 4, length);
  // Bytes past this request stay in the buffer as the start of the next one on the connection.
  buffer->erase(0, total);
  return true;
}

std::string FieldValue(const HttpFields& fields, const std::string& name) {
  for (const auto& [key, value] : fields) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

// Reports the first difference only, in the order method, path, fields, body, so the body
// predicate runs only on a request whose other parts fit.
std::string Mismatch(const HttpExpect& expect, const RecordedRequest& request) {
  std::string what = request.method + " " + request.path + ": ";
  if (!expect.method.empty() && expect.method != request.method) return what + "method, expected " + expect.method;
  if (!expect.path.empty() && expect.path != request.path) return what + "path, expected " + expect.path;
  for (const auto& [name, value] : expect.headers) {
    if (FieldValue(request.headers, name) != value) return what + "field " + name + ", expected \"" + value + "\"";
  }
  if (expect.body && !expect.body(request.body)) return what + "the body does not fit";
  return {};
}

std::string ReplyHead(const HttpReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  // A Content-Length named by the script goes out as it is, even when it differs from the body's
  // size.
  if (FieldValue(reply.headers, "Content-Length").empty())
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  return head + "\r\n";
}

std::string Base64(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes make 24 bits, read as four groups of six. "QP" is 0x51 0x50, so n is 0x515000,
    // the groups are 20, 21 and 0, and the missing third byte turns the last place into "=":
    // "UVA=".
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::string Unbase64(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const char* at = std::strchr(kAlphabet, c);
    // strchr also finds the terminating zero, so a zero byte must be ruled out by itself. Padding
    // and line breaks are skipped the same way as other characters outside the alphabet.
    if (c == '\0' || !at) continue;
    bits = (bits << 6) | static_cast<uint32_t>(at - kAlphabet);
    // A byte goes out as soon as eight bits are there. "UVA=" brings 18 bits: two bytes, and the
    // two bits left over are dropped.
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::string NtlmChallengeMessage() {
  const std::string target = Utf16("QP");
  // The pair with id 0 and no value ends the list and has to stay last.
  const std::string info = AvPair(2, target) + AvPair(1, Utf16("SRV")) + AvPair(0, "");
  std::string m(48, '\0');
  // The length is given because the signature's eighth byte is a zero, which a plain C string
  // would lose.
  m.replace(0, 8, std::string("NTLMSSP\0", 8));
  Put32(&m, 8, 2);
  Put16(&m, 12, static_cast<uint32_t>(target.size()));
  Put16(&m, 14, static_cast<uint32_t>(target.size()));
  // The target name starts right after the 48 fixed bytes. It is 4 bytes long, so the target
  // information begins at 52, the offset written at 44.
  Put32(&m, 16, 48);
  // Unicode, request target, NTLM, always sign, domain target, extended
  // session security, target info, 128-bit, 56-bit.
  Put32(&m, 20, 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00010000 | 0x00080000 | 0x00800000 |
                    0x20000000 | 0x80000000);
  // None of the eight bytes is zero, so the C string is taken whole and the message keeps its 48
  // bytes.
  m.replace(24, 8, "\x01\x23\x45\x67\x89\xab\xcd\xef");
  Put16(&m, 40, static_cast<uint32_t>(info.size()));
  Put16(&m, 42, static_cast<uint32_t>(info.size()));
  Put32(&m, 44, static_cast<uint32_t>(48 + target.size()));
  return m + target + info;
}

}  // namespace qp::test
