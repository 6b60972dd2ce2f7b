// Building the message template: its storages, streams and property
// entries, written as a compound file by our own writer.
#include "outlook/msg_template.h"

#include <cstdio>

#include "base/string_convert.h"
#include "outlook/html_to_rtf.h"
#include "platform/storage/compound_file.h"
#include "platform/storage/compound_format.h"

namespace qp::outlook {
namespace {

using storage::Element;
using Bytes = std::vector<uint8_t>;

// One property: a stream for variable sizes, else its fixed value.
struct TemplateProperty {
  // The property id is in the high 16 bits and the type in the low 16: 0x0037001F is id 0x0037
  // with type 0x001F, UTF-16 text.
  uint32_t tag;
  uint32_t flags;
  // Written only for the variable types of IsVariable; the other types use value and ignore data.
  Bytes data;
  uint64_t value = 0;
};

bool IsVariable(uint32_t tag) {
  const uint32_t type = tag & 0xFFFF;
  return type == 0x001F || type == 0x001E || type == 0x0102;
}

// The text is stored without a terminator; AddProperties allows for it in the size it records.
TemplateProperty Text(uint32_t tag, uint32_t flags, std::string_view text) { return {tag, flags, Utf16LeBytes(text)}; }
TemplateProperty Binary(uint32_t tag, uint32_t flags, Bytes data) { return {tag, flags, std::move(data)}; }
TemplateProperty Fixed(uint32_t tag, uint32_t flags, uint64_t value) { return {tag, flags, {}, value}; }

Element Stream(const std::string& name, Bytes data) {
  Element e;
  e.name = MultiByteToWString(name.c_str(), 65001);
  e.data = std::move(data);
  return e;
}

Element Storage(const std::string& name) {
  Element e = Stream(name, {});
  e.storage = true;
  return e;
}

// Tag 0x0037001F gives "__substg1.0_0037001F", 20 characters and a NUL, which fits the buffer.
std::string StreamName(uint32_t tag) {
  char name[32];
  std::snprintf(name, sizeof name, "__substg1.0_%08X", tag);
  return name;
}

// The properties stream after a header, and a stream per variable size.
void AddProperties(Element& storage, Bytes header, const std::vector<TemplateProperty>& properties) {
  // The header length depends on the storage: 32 bytes for the root, 8 for a recipient or
  // attachment. The 16-byte entries follow it directly.
  Bytes stream = std::move(header);
  for (const TemplateProperty& p : properties) {
    uint8_t entry[16] = {};
    // The parameter named storage does not hide the namespace here, because a name before :: is
    // looked up only among namespaces and types.
    storage::format::Put32(entry, p.tag);
    storage::format::Put32(entry + 4, p.flags);
    if (IsVariable(p.tag)) {
      const bool text = (p.tag & 0xFFFF) != 0x0102;
      // The recorded size of a text counts a two-byte terminator that the stream itself leaves
      // out: "SMTP" is an 8-byte stream with a size of 10. Binary data is recorded at its exact
      // size.
      storage::format::Put32(entry + 8, static_cast<uint32_t>(p.data.size() + (text ? 2 : 0)));
      storage.children.push_back(Stream(StreamName(p.tag), p.data));
    } else {
      storage::format::Put64(entry + 8, p.value);
    }
    stream.insert(stream.end(), entry, entry + 16);
  }
  // Added last, since the stream is complete only after the loop has appended every entry.
  storage.children.push_back(Stream("__properties_version1.0", std::move(stream)));
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Le32(uint32_t v) {
  Bytes out(4);
  storage::format::Put32(out.data(), v);
  return out;
}

// A FILETIME counts 100 ns steps from 1601, here 13222310400 seconds times 10000000.
// PlaceholderHeader spells out the same moment as text, so the two must change together.
constexpr uint64_t kTemplateTime = 132223104000000000ULL;  // 2020-01-01 00:00 UTC
constexpr uint32_t kStoreSupportMask = 0x00040E79;

// Names, addresses and subject come from the constants that RootProperties also uses, which keeps
// the header text and the properties in agreement. The boundary is repeated by hand in property
// 0x8002.
std::string PlaceholderHeader() {
  const std::string sender = "\"" + std::string(kTemplateSenderName) + "\" <" + std::string(kTemplateSenderAddress) + ">";
  const std::string to =
      "\"" + std::string(kTemplateRecipientName) + "\" <" + std::string(kTemplateRecipientAddress) + ">";
  return "From: " + sender + "\r\nTo: " + to + "\r\nSubject: " + std::string(kTemplateSubject) +
         "\r\nDate: Wed, 01 Jan 2020 00:00:00 +0000\r\nMessage-ID: <template@template.invalid>\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"template\"\r\n\r\n";
}

// Ids from 0x8000 up are named properties: 0x8000, 0x8001 and 0x8002 belong to indexes 0, 1 and 2
// in NameIds, so an entry added or moved there must be matched here.
std::vector<TemplateProperty> RootProperties() {
  const Bytes senderKey = SmtpSearchKey(kTemplateSenderAddress);
  const Bytes senderId = OneOffEntryId(kTemplateSenderName, kTemplateSenderAddress);
  // There is no 0x1013 property; the HTML is stored only inside the RTF of 0x1009, next to the
  // plain text in 0x1000.
  const std::string html = "<html><body>" + std::string(kTemplateBody) + "</body></html>";
  return {
      Fixed(0x30070040, 2, kTemplateTime), Fixed(0x30080040, 2, kTemplateTime), Fixed(0x0FF70003, 2, 0),
      Fixed(0x0FF40003, 2, 2), Fixed(0x340D0003, 2, kStoreSupportMask),
      Text(0x0E04001F, 2, kTemplateRecipientName), Text(0x0E03001F, 2, ""), Text(0x0E02001F, 2, ""),
      Fixed(0x00170003, 6, 1), Text(0x001A001F, 6, "IPM.Note"), Text(0x0037001F, 6, kTemplateSubject),
      Fixed(0x00390040, 6, kTemplateTime), Binary(0x003B0102, 6, senderKey), Binary(0x00410102, 6, senderId),
      Text(0x0042001F, 6, kTemplateSenderName), Text(0x0064001F, 6, "SMTP"),
      Text(0x0065001F, 6, kTemplateSenderAddress), Text(0x0070001F, 6, kTemplateSubject),
      Binary(0x00710102, 6, Concat({{0x01, 0xD5, 0xC0, 0x00, 0x00, 0x00}, Bytes(16, 0x5A)})),
      Text(0x007D001F, 6, PlaceholderHeader()), Binary(0x0C190102, 6, senderId),
      Text(0x0C1A001F, 6, kTemplateSenderName), Binary(0x0C1D0102, 6, senderKey), Text(0x0C1E001F, 6, "SMTP"),
      Text(0x0C1F001F, 6, kTemplateSenderAddress), Fixed(0x0E060040, 6, kTemplateTime),
      Fixed(0x0E070003, 6, 0x11), Text(0x1000001F, 6, kTemplateBody), Binary(0x300B0102, 6, Bytes(16, 0xA5)),
      Fixed(0x3FDE0003, 6, 65001), Fixed(0x3FF10003, 6, 0x0409), Fixed(0x80000003, 6, 154551),
      Text(0x8001001F, 6, "15.0"), Text(0x8002001F, 6, "multipart/related; boundary=\"template\""),
      Text(0x003D001F, 6, ""), Fixed(0x0E1F000B, 6, 1),
      Binary(0x10090102, 6, StoreUncompressedRtf(HtmlToEncapsulatedRtf(html))), Fixed(0x0E1B000B, 2, 1),
      Text(0x0E1D001F, 2, kTemplateSubject),
  };
}

Element Recipient() {
  Element e = Storage("__recip_version1.0_#00000000");
  // The value 1 in 0x0C15 marks a To recipient, the same reading as in ReadRecipient.
  AddProperties(e, Bytes(8, 0),
                {Fixed(0x0C150003, 6, 1),
                 Binary(0x0FFF0102, 6, OneOffEntryId(kTemplateRecipientName, kTemplateRecipientAddress)),
                 Text(0x3001001F, 6, kTemplateRecipientName), Text(0x3002001F, 6, "SMTP"),
                 Text(0x3003001F, 6, kTemplateRecipientAddress),
                 Binary(0x300B0102, 6, SmtpSearchKey(kTemplateRecipientAddress)), Binary(0x0FF60102, 6, Le32(1)),
                 Fixed(0x30000003, 6, 0)});
  return e;
}

// A 1x1 transparent GIF.
const Bytes kPicture = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
const Bytes kMimeTagOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x14, 0x03, 0x0A, 0x04};

// n must be 0 for the picture and 1 for the text file: the storage name is picked by inlinePicture
// alone, while n goes into the properties that number the attachment.
Element Attachment(uint32_t n, bool inlinePicture) {
  Element e = Storage(inlinePicture ? "__attach_version1.0_#00000000" : "__attach_version1.0_#00000001");
  const char* name = inlinePicture ? "image001.gif" : "test.txt";
  std::vector<TemplateProperty> p = {
      Fixed(0x0E210003, 2, n), Fixed(0x0FFE0003, 2, 7), Fixed(0x0FF40003, 2, 2), Fixed(0x0FF70003, 2, 0),
      Fixed(0x37050003, 7, 1), Fixed(0x370B0003, 7, 0xFFFFFFFF), Fixed(0x340D0003, 2, kStoreSupportMask),
      Binary(0x0FF90102, 2, Le32(n)), Binary(0x37010102, 6, inlinePicture ? kPicture : Bytes()),
      Text(0x3704001F, 6, name), Text(0x3707001F, 6, name), Binary(0x370A0102, 6, kMimeTagOid),
      Text(0x370E001F, 6, inlinePicture ? "image/gif" : "text/plain"), Fixed(0x37100003, 6, n)};
  // Only the picture has a content id, which is what makes MakeBase64Part write a part as inline.
  if (inlinePicture) {
    p.push_back(Text(0x3712001F, 6, "image001.gif@01D5C000.5A5A5A5A"));
    p.push_back(Fixed(0x37140003, 6, 5));
  }
  AddProperties(e, Bytes(8, 0), p);
  return e;
}

// The named-property map's string hash (CRC-32 from 0, no final XOR).
uint32_t NameCrc(const Bytes& name) {
  uint32_t crc = 0;
  for (const uint8_t b : name) {
    crc ^= b;
    // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch: a crc of 1 becomes 0xEDB88320, and 2 becomes 1.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

// The second word holds the property index in its high half, the GUID index from bit 1 and the
// string flag in bit 0. GUID index 4, index 2 and a string give 0x00020009.
Bytes NameEntry(uint32_t key, uint32_t guidIndex, uint32_t index, bool string) {
  return Concat({Le32(key), Le32((index << 16) | (guidIndex << 1) | (string ? 1 : 0))});
}

Element NameIds() {
  Element e = Storage("__nameid_version1.0");
  // GUID indexes 1 and 2 are reserved for predefined sets, so the first GUID in the stream has
  // index 3 and the second index 4.
  const Bytes common = {0x08, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  const Bytes headers = {0x86, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  const Bytes name = Utf16LeBytes("content-type");
  e.children.push_back(Stream("__substg1.0_00020102", Concat({common, headers})));
  // Entries stand in index order. For the string entry the key 0 is the offset of its name in the
  // string stream below.
  e.children.push_back(Stream("__substg1.0_00030102",
                              Concat({NameEntry(0x8552, 3, 0, false), NameEntry(0x8554, 3, 1, false),
                                      NameEntry(0, 4, 2, true)})));
  // A byte length precedes the name: 12 characters make 24 bytes, so the stream is 28 bytes long.
  e.children.push_back(Stream("__substg1.0_00040102", Concat({Le32(static_cast<uint32_t>(name.size())), name})));
  // The stream number is 0x1000 plus a hash bucket: the key XOR the low half of the second word,
  // modulo 31. 0x8552 XOR 6 is 34132, remainder 1, hence 1001; 0x8554 XOR 6 leaves 30, hence 101E.
  e.children.push_back(Stream("__substg1.0_10010102", NameEntry(0x8552, 3, 0, false)));
  e.children.push_back(Stream("__substg1.0_101E0102", NameEntry(0x8554, 3, 1, false)));
  // Here the key is the CRC of the name instead of its offset, so another name would also need its
  // bucket number worked out again.
  e.children.push_back(Stream("__substg1.0_10090102", NameEntry(NameCrc(name), 4, 2, true)));
  return e;
}

// The four numbers are the next recipient id, next attachment id, recipient count and attachment
// count. They must match what BuildTemplate adds; with 8 zero bytes on both sides the header is 32
// bytes.
Bytes RootHeader() { return Concat({Bytes(8, 0), Le32(1), Le32(2), Le32(1), Le32(2), Bytes(8, 0)}); }

Bytes BuildTemplate() {
  Element root = Storage("Root Entry");
  AddProperties(root, RootHeader(), RootProperties());
  root.children.push_back(NameIds());
  root.children.push_back(Recipient());
  root.children.push_back(Attachment(0, true));
  root.children.push_back(Attachment(1, false));
  return storage::WriteCompoundFile(root);
}

}  // namespace

std::vector<uint8_t> Utf16LeBytes(std::string_view text) {
  const std::u16string units = MultiByteToWString(std::string(text).c_str(), 65001);
  Bytes out;
  out.reserve(units.size() * 2);
  for (const char16_t u : units) {
    // Low byte first: U+20AC becomes AC 20. A character beyond U+FFFF takes two units and so four
    // bytes.
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  return out;
}

std::vector<uint8_t> OneOffEntryId(std::string_view name, std::string_view address) {
  const Bytes uid = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19, 0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
  const Bytes end = {0, 0};
  // Each of the three texts needs its own two-byte terminator, as Utf16LeBytes adds none. A name
  // of 2 units and an address of 3 give 24 + 6 + 10 + 8 = 48 bytes.
  return Concat({Bytes(4, 0), uid, {0, 0, 0x01, 0x80}, Utf16LeBytes(name), end, Utf16LeBytes("SMTP"), end,
                 Utf16LeBytes(address), end});
}

std::vector<uint8_t> SmtpSearchKey(std::string_view address) {
  Bytes out = Ascii("SMTP:");
  // Only ASCII letters are raised, byte by byte, so multi-byte UTF-8 passes unchanged. "ab"
  // becomes "SMTP:AB" and a zero byte, 8 bytes in all.
  for (const char c : address) out.push_back(static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c));
  out.push_back(0);
  return out;
}

std::vector<uint8_t> StoreUncompressedRtf(std::string_view rtf) {
  const uint32_t size = static_cast<uint32_t>(rtf.size());
  // The first size leaves itself out but counts the other 12 header bytes: 100 bytes of RTF give
  // 112 and 100, and a stream of 116 bytes. The checksum field is 0 for uncompressed data.
  return Concat({Le32(size + 12), Le32(size), Ascii("MELA"), Le32(0), Ascii(rtf)});
}

const std::vector<uint8_t>& MsgTemplate() {
  // Built on the first call and shared by later ones. The build reads kPicture and kMimeTagOid,
  // which are filled during static initialisation, so call this only after that has finished.
  static const Bytes bytes = BuildTemplate();
  return bytes;
}

}  // namespace qp::outlook
