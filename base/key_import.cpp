/*
 * Turns RSA key text into separately allocated parts and lays a private key's parts out as a blob.
 * Armoured text picks its parser by label, bare base64 by the decoded byte count. The four parsers
 * are ParseIntegers with different counts and offsets, and it relies on ReadDerIntegers to flatten
 * the nested DER into a list. List entries only point into the decoded bytes, so SetPart copies
 * them before DecodedDer cleanses and frees its buffer. A returned key belongs to the caller, who
 * ends it with DeleteRsaKeyComponents.
 */
#include "base/key_import.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/base64.h"
#include "platform/crypt/secure_zero.h"
#include "platform/sys/lasterror.h"

namespace {

constexpr char kBlanks[] = " \t\r\n";
constexpr char kDashes[] = "-----";

template <typename T>
T* FailWith13() {
  qp::sys::SetLastError(ERROR_INVALID_DATA);
  return nullptr;
}

using Parser = RsaKeyComponents* (*)(const BYTE*, DWORD);

// Holds decoded DER, cleansed before it is freed: it carries private parts.
class DecodedDer {
 public:
  ~DecodedDer() {
    if (bytes_) qp::crypt::SecureZero(bytes_, count_);
    std::free(bytes_);
  }
  // The base64 text is the key as well: its terminated copy is cleansed too.
  bool Decode(std::string_view text) {
    std::string copy(text);
    const bool ok = Base64Decode(copy.c_str(), &bytes_, &count_);
    if (!copy.empty()) qp::crypt::SecureZero(copy.data(), copy.size());
    return ok;
  }
  const BYTE* bytes() const { return bytes_; }
  DWORD count() const { return count_; }

 private:
  BYTE* bytes_ = nullptr;
  DWORD count_ = 0;
};

// Positions 1.. of the integer list fill the parts in order.
RsaKeyComponents* ParseIntegers(const BYTE* der, DWORD length, bool hasPrivate, DWORD capacity,
                                DWORD first) {
  auto* key = new RsaKeyComponents;
  key->hasPrivate = hasPrivate;
  DerInteger list[10];
  DWORD count = capacity;
  if (!ReadDerIntegers(der, length, list, &count, true) || count < capacity) {
    delete key;
    return FailWith13<RsaKeyComponents>();
  }
  // With capacity 9 and first 1, list[1] becomes part 0 (the modulus) and list[8] part 7 (the
  // coefficient); list[0], the version, is skipped.
  for (DWORD i = first; i < capacity; ++i) {
    key->SetPart(list[i].data, list[i].length, static_cast<int>(i - first));
  }
  return key;
}

// A label matches when it begins with a pattern, in either case, so trailing characters are
// accepted. "ENCRYPTED PRIVATE KEY" begins with none of them and gives null.
Parser ParserForLabel(std::string_view label) {
  struct Pattern {
    const char* text;
    Parser parser;
  };
  static constexpr Pattern kPatterns[] = {
      {"PRIVATE KEY", ParsePrivateKeyInfoDer},
      {"RSA PRIVATE KEY", ParseRsaPrivateKeyDer},
      {"PUBLIC KEY", ParseSubjectPublicKeyInfoDer},
      {"RSA PUBLIC KEY", ParseRsaPublicKeyDer},
  };
  for (const Pattern& p : kPatterns) {
    const size_t n = std::strlen(p.text);
    if (label.size() >= n && strncasecmp(label.data(), p.text, n) == 0) return p.parser;
  }
  return nullptr;
}

// Bare DER has no label, so its total size chooses the structure: 608 bytes lies in 604-611 and
// selects ParseRsaPrivateKeyDer, while 600 lies in no range and gives null.
Parser ParserForLength(DWORD n) {
  const auto in = [n](DWORD low, DWORD high) { return n >= low && n <= high; };
  if (in(604, 611) || in(1187, 1194) || in(2344, 2351)) return ParseRsaPrivateKeyDer;
  if (in(139, 140) || in(269, 270) || in(525, 526)) return ParseRsaPublicKeyDer;
  if (in(630, 637) || in(1213, 1220) || in(2370, 2377)) return ParsePrivateKeyInfoDer;
  if (in(161, 162) || in(293, 294) || in(549, 550)) return ParseSubjectPublicKeyInfoDer;
  return nullptr;
}

// An RFC 1421 header such as "Proc-Type: 4,ENCRYPTED" marks a key that
// cannot be read without a password.
bool IsEncryptedPem(std::string_view body) {
  for (size_t line = 0; line < body.size();) {
    const std::string_view rest = body.substr(line);
    if (rest.size() >= 10 && strncasecmp(rest.data(), "Proc-Type:", 10) == 0) return true;
    const size_t end = body.find_first_of("\r\n", line);
    if (end == std::string_view::npos) break;
    line = end + 1;
  }
  return false;
}

RsaKeyComponents* ImportArmoured(std::string_view text) {
  const size_t labelStart = 11;  // "-----BEGIN "
  const size_t labelEnd = text.find(kDashes, labelStart);
  if (labelEnd == std::string_view::npos) return FailWith13<RsaKeyComponents>();
  const std::string_view label = text.substr(labelStart, labelEnd - labelStart);
  const size_t bodyStart = labelEnd + 5;
  const size_t bodyEnd = text.find(kDashes, bodyStart);
  // Without closing dashes the body runs to the end of the text, so a missing END line is
  // tolerated.
  const std::string_view body = text.substr(bodyStart, bodyEnd == std::string_view::npos
                                                           ? std::string_view::npos
                                                           : bodyEnd - bodyStart);
  if (IsEncryptedPem(body)) return FailWith13<RsaKeyComponents>();
  const Parser parser = ParserForLabel(label);
  DecodedDer der;
  if (!parser || !der.Decode(body)) return FailWith13<RsaKeyComponents>();
  return parser(der.bytes(), der.count());
}

}  // namespace

RsaKeyComponents::~RsaKeyComponents() { Clear(); }

// The old bytes are wiped and freed before the source is read, so source must not point into the
// same part. A failed allocation leaves the part empty, with length 0.
void RsaKeyComponents::SetPart(const BYTE* source, DWORD length, int part) {
  if (part < 0 || part >= kRsaPartCount) return;
  RsaKeyPart& p = parts[part];
  if (p.data) qp::crypt::SecureZero(p.data, p.length);
  std::free(p.data);
  p.data = nullptr;
  p.length = 0;
  if (!source || length == 0) return;
  p.data = static_cast<BYTE*>(std::malloc(size_t{length} + 1));
  if (!p.data) return;
  std::memcpy(p.data, source, length);
  p.data[length] = 0;
  p.length = length;
}

void RsaKeyComponents::Clear() {
  for (int i = 0; i < kRsaPartCount; ++i) SetPart(nullptr, 0, i);
}

void DeleteRsaKeyComponents(RsaKeyComponents** key) {
  if (!key || !*key) return;
  delete *key;
  *key = nullptr;
}

// Walks the elements with one position instead of recursion: a container advances it past the
// header only, so its content comes next, and other elements are passed over whole. pos never
// exceeds length, which keeps the unsigned subtractions from wrapping. True does not mean that the
// list is full; the caller compares the count.
bool ReadDerIntegers(const BYTE* der, DWORD length, DerInteger* list, DWORD* count, bool strip) {
  const DWORD capacity = *count;
  *count = 0;
  if (capacity == 0) return true;
  uint64_t pos = 0;
  while (der && length - pos >= 3) {
    const uint64_t remaining = length - pos;
    const BYTE* p = der + pos;
    uint64_t size = p[1];
    uint64_t header = 2;
    // Long form: 82 01 0A gives n = 2, size = 0x010A = 266 and header = 4.
    if (p[1] >= 0x80) {
      const uint64_t n = p[1] & 0x7F;
      if (n > 4 || n > remaining - 2) return true;
      size = 0;
      for (uint64_t i = 0; i < n; ++i) size = size << 8 | p[2 + i];
      header = n + 2;
    }
    if (size > remaining - header) return false;
    switch (p[0]) {
      case 0x02: {
        DerInteger entry{static_cast<DWORD>(size), p + header};
        // A 129-byte modulus with a leading zero becomes 128 bytes, while 01 00 01 stays as it is.
        // A version of 0 shrinks to length 0 but keeps its place in the list, on which the
        // callers' offsets depend.
        if (strip && entry.length % 2 == 1 && entry.data[0] == 0) {
          --entry.length;
          ++entry.data;
        }
        list[(*count)++] = entry;
        pos += header + size;
        break;
      }
      case 0x30:
      case 0x04:
        pos += header;
        break;
      case 0x03:
        // One byte more than the header, because a BIT STRING's content begins with its count of
        // unused bits. The cap keeps pos within length when the content is empty.
        pos += header + 1 <= remaining ? header + 1 : remaining;
        break;
      default:
        pos += header + size;
        break;
    }
    if (*count == capacity) return true;
  }
  return true;
}

RsaKeyComponents* ParseRsaPrivateKeyDer(const BYTE* der, DWORD length) {
  return ParseIntegers(der, length, true, 9, 1);
}

// Two versions come first here, the wrapper's and the inner key's, hence 10 integers and an offset
// of 2.
RsaKeyComponents* ParsePrivateKeyInfoDer(const BYTE* der, DWORD length) {
  return ParseIntegers(der, length, true, 10, 2);
}

RsaKeyComponents* ParseRsaPublicKeyDer(const BYTE* der, DWORD length) {
  return ParseIntegers(der, length, false, 2, 0);
}

RsaKeyComponents* ParseSubjectPublicKeyInfoDer(const BYTE* der, DWORD length) {
  return ParseIntegers(der, length, false, 2, 0);
}

RsaKeyComponents* ImportPemRsaKey(const char* text) {
  if (!text) return FailWith13<RsaKeyComponents>();
  std::string_view view(text);
  const size_t start = view.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return FailWith13<RsaKeyComponents>();
  view.remove_prefix(start);
  if (view.size() >= 11 && view.substr(0, 5) == kDashes &&
      strncasecmp(view.data() + 5, "BEGIN ", 6) == 0) {
    return ImportArmoured(view);
  }
  DecodedDer der;
  const Parser parser = der.Decode(view) ? ParserForLength(der.count()) : nullptr;
  if (!parser) return FailWith13<RsaKeyComponents>();
  return parser(der.bytes(), der.count());
}

DWORD PublicExponentToDword(const BYTE* bytes, LONG length) {
  if (!bytes || length < 1) return 0;
  DWORD value = 0;
  // 01 00 01 gives 0x010001 = 65537; bytes after the fourth are ignored.
  for (LONG i = 0; i < length && i < 4; ++i) value = value << 8 | bytes[i];
  return value;
}

namespace {

void AppendDword(Data::Allocator& blob, DWORD v) {
  for (int i = 0; i < 4; ++i) blob.AppendByte(static_cast<BYTE>(v >> (8 * i)));
}

// The part reversed into a field of size bytes, zero-filled at its high end.
void AppendField(Data::Allocator& blob, const RsaKeyPart& part, DWORD size) {
  // Least significant byte first. The length must not exceed size, which BuildPrivateKeyBlob
  // checks beforehand; otherwise the field would run long and shift those behind it.
  for (DWORD i = 0; i < part.length; ++i) blob.AppendByte(part.data[part.length - 1 - i]);
  for (DWORD i = part.length; i < size; ++i) blob.AppendByte(0);
}

}  // namespace

bool BuildPrivateKeyBlob(const RsaKeyComponents& key, Data::Allocator& blob) {
  const DWORD modulusBytes = key.parts[kRsaModulus].length;
  // bitlen must fit 32 bits and the blob a signed 32-bit length.
  if (modulusBytes == 0 || modulusBytes > 0x0FFFFFFF) {
    qp::sys::SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  const DWORD bitlen = modulusBytes * 8;
  const DWORD full = bitlen / 8;
  const DWORD half = bitlen / 16;
  struct Field {
    int part;
    DWORD size;
  };
  const Field fields[] = {{kRsaModulus, full},   {kRsaPrime1, half},      {kRsaPrime2, half},
                          {kRsaExponent1, half}, {kRsaExponent2, half},   {kRsaCoefficient, half},
                          {kRsaPrivateExponent, full}};
  // 20 bytes precede the fields: header 8, magic 4, bit length 4, exponent 4. A 256-byte modulus
  // gives full = 256, half = 128 and a total of 20 + 2 * 256 + 5 * 128 = 1172.
  uint64_t total = 20;
  for (const Field& f : fields) {
    // The lengths are checked before the blob is touched, so a key that does not fit leaves it
    // unchanged.
    if (key.parts[f.part].length > f.size) {
      qp::sys::SetLastError(ERROR_INVALID_DATA);
      return false;
    }
    total += f.size;
  }
  if (total > 0x7FFFFFFF || !blob.Clear(static_cast<DWORD>(total))) return false;
  const BYTE header[8] = {7, 2, 0, 0, 0x00, 0xA4, 0, 0};  // PRIVATEKEYBLOB v2, CALG_RSA_KEYX
  blob.Append(header, sizeof header);
  blob.Append("RSA2", 4);
  AppendDword(blob, bitlen);
  const RsaKeyPart& e = key.parts[kRsaPublicExponent];
  AppendDword(blob, PublicExponentToDword(e.data, static_cast<LONG>(e.length)));
  for (const Field& f : fields) AppendField(blob, key.parts[f.part], f.size);
  return true;
}
