// A small TNEF writer for the tests: attribute records with correct
// checksums and property lists of the types the reader knows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qp::test {

// Writes the low byte first, so 0x1234 becomes 34 12. Bits above the lowest 16 are dropped.
inline void PutU16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
inline std::string U32Bytes(uint32_t v) {
  std::string out;
  PutU32(out, v);
  return out;
}
// Rounds the length up to a multiple of four with zero bytes: 5 becomes 8, while 4 and 0 stay as
// they are.
inline std::string Padded(std::string bytes) {
  bytes.resize((bytes.size() + 3) & ~size_t{3}, '\0');
  return bytes;
}

// Attribute identifiers with their attribute types in the high 16 bits.
enum : uint32_t {
  kAttSubject = 0x00018004,
  kAttDateSent = 0x00038005,
  kAttDateRecd = 0x00038006,
  kAttMessageClass = 0x00078008,
  kAttMessageId = 0x00018009,
  kAttBody = 0x0002800C,
  kAttAttachData = 0x0006800F,
  kAttAttachTitle = 0x00018010,
  kAttAttachRendData = 0x00069002,
  kAttMsgProps = 0x00069003,
  kAttRecipTable = 0x00069004,
  kAttAttachment = 0x00069005,
  kAttTnefVersion = 0x00089006,
  kAttOemCodepage = 0x00069007,
};

// Collects properties in call order. The count is kept apart from the body and put in front only
// by Bytes, so a list can still grow after it has been read.
class PropertyListWriter {
 public:
  // The value is added as it stands, so the caller supplies any count, length and padding the type
  // needs. This lets tests write lists that are malformed on purpose.
  PropertyListWriter& Raw(uint16_t type, uint16_t id, const std::string& value) {
    ++m_Count;
    PutU16(m_Body, type);
    PutU16(m_Body, id);
    m_Body += value;
    return *this;
  }
  PropertyListWriter& U32(uint16_t id, uint32_t v) { return Raw(3, id, U32Bytes(v)); }
  PropertyListWriter& Bool(uint16_t id, bool v) { return Raw(11, id, U32Bytes(v ? 1 : 0)); }
  PropertyListWriter& Time(uint16_t id, uint64_t filetime) {
    return Raw(64, id, U32Bytes(filetime & 0xFFFFFFFF) + U32Bytes(filetime >> 32));
  }
  // Variable-length values (8-bit string 30, UTF-16 31, binary 258).
  PropertyListWriter& Var(uint16_t type, uint16_t id, const std::string& bytes) {
    // The leading 1 is the number of values. The length is the one before padding: "Acme" with its
    // zero byte is stored as length 5 followed by 8 bytes.
    return Raw(type, id, U32Bytes(1) + U32Bytes(static_cast<uint32_t>(bytes.size())) + Padded(bytes));
  }
  PropertyListWriter& Str(uint16_t id, const std::string& text) { return Var(30, id, text + std::string(1, '\0')); }
  PropertyListWriter& Bin(uint16_t id, const std::string& bytes) { return Var(258, id, bytes); }
  // A named property with a numeric name, in the PSETID_Appointment set.
  PropertyListWriter& Named(uint16_t type, uint32_t number, const std::string& value) {
    // The length 16 must be given, because the bytes contain zeros at which a plain C string would
    // end.
    static const std::string kSet("\x02\x20\x06\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
    // Every numeric name uses the same id, 0x8000. The 0 after the set says that a number follows
    // and not a text, and that number tells the properties apart.
    return Raw(type, 0x8000, kSet + U32Bytes(0) + U32Bytes(number) + value);
  }
  PropertyListWriter& NamedStr(uint32_t number, const std::string& text) {
    const std::string v = text + std::string(1, '\0');
    return Named(30, number, U32Bytes(1) + U32Bytes(static_cast<uint32_t>(v.size())) + Padded(v));
  }
  PropertyListWriter& NamedBin(uint32_t number, const std::string& bytes) {
    return Named(258, number, U32Bytes(1) + U32Bytes(static_cast<uint32_t>(bytes.size())) + Padded(bytes));
  }
  PropertyListWriter& NamedU32(uint32_t number, uint32_t v) { return Named(3, number, U32Bytes(v)); }
  PropertyListWriter& NamedTime(uint32_t number, uint64_t ft) {
    return Named(64, number, U32Bytes(ft & 0xFFFFFFFF) + U32Bytes(ft >> 32));
  }
  std::string Bytes() const { return U32Bytes(m_Count) + m_Body; }

 private:
  uint32_t m_Count = 0;
  std::string m_Body;
};

// Builds a stream by appending records. The constructor writes the signature, key, version and
// code page, so even an unused writer gives a stream with a complete start.
class TnefWriter {
 public:
  TnefWriter() {
    // With the low byte first, this comes out as 78 9F 3E 22.
    PutU32(m_Out, 0x223E9F78);
    PutU16(m_Out, 0x1234);
    Attribute(1, kAttTnefVersion, U32Bytes(0x00010000));
    Attribute(1, kAttOemCodepage, U32Bytes(1252) + U32Bytes(0));
  }
  // A record is level, id, data length, data and checksum. Level 1 is used for the message and
  // level 2 for attachments.
  TnefWriter& Attribute(uint8_t level, uint32_t id, const std::string& data) {
    m_Out += static_cast<char>(level);
    PutU32(m_Out, id);
    PutU32(m_Out, static_cast<uint32_t>(data.size()));
    m_Out += data;
    uint32_t sum = 0;
    // The checksum is the sum of the data bytes modulo 65536. They must be added as unsigned char:
    // E9 counts as 233, where a signed char would subtract 23.
    for (unsigned char c : data) sum += c;
    PutU16(m_Out, sum & 0xFFFF);
    return *this;
  }
  TnefWriter& Message(uint32_t id, const std::string& data) { return Attribute(1, id, data); }
  // A date record: year, month, day, hour, minute, second, day of week.
  TnefWriter& Date(uint32_t id, std::vector<uint16_t> fields) {
    std::string data;
    for (uint16_t f : fields) PutU16(data, f);
    return Message(id, data);
  }
  TnefWriter& Recipients(const std::vector<PropertyListWriter>& rows) {
    std::string data = U32Bytes(static_cast<uint32_t>(rows.size()));
    // Each row is a whole property list with its own count, after the number of rows.
    for (const auto& row : rows) data += row.Bytes().substr(0);
    return Message(kAttRecipTable, data);
  }
  // One attachment as Outlook writes it: rendering, title, data, then its
  // properties (which carry the data again).
  TnefWriter& Attachment(const std::string& title, const std::string& data, PropertyListWriter props) {
    Attribute(2, kAttAttachRendData, std::string(14, '\0'));
    Attribute(2, kAttAttachTitle, title + std::string(1, '\0'));
    Attribute(2, kAttAttachData, data);
    // The properties are written as given, so the data is repeated there only if the caller added
    // 0x3701.
    return Attribute(2, kAttAttachment, props.Bytes());
  }
  // Returns a reference into the writer. After a chain on a temporary writer, the result has to be
  // copied within the same statement.
  const std::string& Bytes() const { return m_Out; }

 private:
  std::string m_Out;
};

}  // namespace qp::test
