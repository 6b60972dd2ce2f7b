/*
 * Builds TNEF streams in memory with the test writer, decodes them and compares the reader's
 * public members with expected values. Each stream goes to a fresh reader, so no state carries
 * over from one case to the next. Most message checks start from the one stream that Note builds,
 * which other tests then shift, damage or cut short. The remaining tests wrap a single property
 * list or attachment to reach one encoding or rule at a time. No outside program or file is
 * needed.
 */
#include "outlook/tnef_reader.h"

#include <gtest/gtest.h>

#include "tests/outlook/tnef_writer.h"

using namespace qp::outlook;
using namespace qp::test;

namespace {

bool Decode(TnefReader& reader, const std::string& bytes) {
  return reader.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

// Makes one recipient row. The type decides the list it ends up in: 1 gives m_To, 2 gives m_Cc and
// 3 gives m_Bcc.
PropertyListWriter Row(const std::string& name, const std::string& address, uint32_t type) {
  return PropertyListWriter().Str(0x3001, name).Str(0x3003, address).U32(0x0C15, type);
}

std::string Note() {
  TnefWriter w;
  // Several values here are untidy on purpose. The class has a prefix and a trailing space and
  // line end, which the reader must drop to give IPM.Note. The body is given with its length, 9,
  // because it has a zero byte in the middle. The property list comes last, and
  // RejectsBrokenStreams relies on that when it cuts bytes off the end.
  w.Message(kAttMessageClass, std::string("Microsoft Mail v3.0 IPM.Note \r\n") + '\0')
      .Message(kAttMessageId, std::string("abc@example") + '\0')
      .Date(kAttDateSent, {2024, 1, 2, 9, 30, 5, 2})
      .Message(kAttBody, std::string("caf\xe9\0tail", 9))
      .Recipients({Row("Ann", "ann@example.org", 1), Row("bob@example.org", "bob@example.org", 2),
                   Row("", "carl@example.org", 3)})
      .Message(kAttMsgProps, PropertyListWriter()
                                 .Str(0x0037, "Hello")
                                 .Str(0x0C1A, "Sender")
                                 .Str(0x0C1F, "sender@example.org")
                                 .Bin(0x1013, "<p>hi</p>")
                                 .Bytes());
  return w.Bytes();
}

TEST(TnefReaderTest, DecodesMessageFields) {
  TnefReader reader;
  ASSERT_TRUE(Decode(reader, Note()));
  EXPECT_EQ("IPM.Note", reader.m_MessageClass);
  EXPECT_EQ("abc@example", reader.m_MessageId);
  EXPECT_EQ("Hello", reader.m_Subject);
  EXPECT_EQ("Sender", reader.m_SenderName);
  EXPECT_EQ("sender@example.org", reader.m_SenderAddress);
  // The body ends at its first zero byte, so "tail" is lost. The byte E9 is read in code page
  // 1252, which the writer puts in the stream, and becomes C3 A9 in UTF-8.
  EXPECT_EQ("caf\xc3\xa9", reader.m_TextBody);
  EXPECT_EQ("<p>hi</p>", reader.m_HtmlBody);
  EXPECT_EQ(2024, reader.m_DateSent.Year());
  // The fields run year, month, day, hour, minute, so index 4 is the minute.
  EXPECT_EQ(30, reader.m_DateSent.fields[4]);
  // The stream has no received date, and such a date reads as year 0.
  EXPECT_EQ(0, reader.m_DateReceived.Year());
  EXPECT_EQ(std::vector<std::string>{"\"Ann\" <ann@example.org>"}, reader.m_To);
  // A name equal to the address is dropped and the bare address remains, while an empty name, as
  // in the Bcc row, still leaves its pair of quotes.
  EXPECT_EQ(std::vector<std::string>{"bob@example.org"}, reader.m_Cc);
  EXPECT_EQ(std::vector<std::string>{"\"\" <carl@example.org>"}, reader.m_Bcc);
}

// The signature may follow leading bytes, but only at an offset that is a multiple of four. A lead
// of 6 fails although it is even, which rules out a search in steps of two.
TEST(TnefReaderTest, FindsSignatureOnlyAtMultiplesOfFour) {
  const struct {
    size_t lead;
    bool found;
  } cases[] = {{0, true}, {4, true}, {8, true}, {16, true}, {1, false}, {2, false}, {6, false}};
  for (const auto& c : cases) {
    TnefReader reader;
    EXPECT_EQ(c.found, Decode(reader, std::string(c.lead, 'x') + Note())) << c.lead;
  }
}

TEST(TnefReaderTest, SkipsChecksumsAndStrayLevelBytes) {
  std::string bytes = Note();
  // The stream ends with the checksum of its last attribute. An XOR with a nonzero value changes
  // the byte whatever it was, and decoding must still succeed.
  bytes[bytes.size() - 1] ^= 0x55;  // the last checksum no longer matches
  // The bytes 7 and 9 stand where the next attribute's level is expected, and the writer uses only
  // 1 and 2 as levels. The reader has to step over them.
  std::string stray = TnefWriter().Bytes() + "\x07\x09";
  // Dropping 6 bytes removes the four of the signature and the two of the key, so the attributes
  // of the note carry on the stream already begun.
  stray += Note().substr(6);
  for (const std::string& s : {bytes, stray}) {
    TnefReader reader;
    EXPECT_TRUE(Decode(reader, s));
    EXPECT_EQ("Hello", reader.m_Subject);
  }
}

TEST(TnefReaderTest, RejectsBrokenStreams) {
  const std::string note = Note();
  std::string negative = TnefWriter().Bytes();
  negative += "\x01\x04\x80\x01\x00\xff\xff\xff\xff";
  // The first 4 bytes are the signature alone. A cut of 12 bytes takes the 2 of the checksum and
  // the last 10 of the property list. The wrong signature differs from 78 9F 3E 22 in its fourth
  // byte only.
  const std::string cases[] = {
      "",
      note.substr(0, 4),                       // no key
      note.substr(0, note.size() - 1),         // checksum cut short
      note.substr(0, note.size() - 12),        // attribute cut short
      negative,                                // negative length
      std::string("\x78\x9f\x3e\x32\x00\x00", 6),  // wrong signature
  };
  for (const std::string& c : cases) {
    TnefReader reader;
    EXPECT_FALSE(Decode(reader, c)) << c.size();
  }
}

std::string WithAttachment(const std::string& title, const std::string& data, PropertyListWriter props) {
  return TnefWriter().Attachment(title, data, std::move(props)).Bytes();
}

TEST(TnefReaderTest, AttachmentPartsNameTypeAndContent) {
  // A name from 0x3001 or 0x3707 replaces the title and loses its directories, with either kind of
  // slash: C:\docs\a.txt becomes a.txt. When 0x3705 is 2, the title stays. Empty data is sent as a
  // single line end, whose base64 form is DQo=. When 0x3705 is 5, the part has type
  // application/ms-tnef and is marked as an attachment even with a content id set.
  const struct {
    std::string title;
    PropertyListWriter props;
    std::string data;
    std::vector<std::string> lines;
  } cases[] = {
      {"OLD.TXT", PropertyListWriter().Str(0x3001, "C:\\docs\\a.txt"), "abcde",
       {"Content-Type: text/plain;\r\n\tname=\"a.txt\"\r\n", "filename=\"a.txt\"", "\r\n\r\nYWJjZGU=\r\n"}},
      {"x.bin", PropertyListWriter().Str(0x3707, "../up/b.txt"), "", {"name=\"b.txt\"", "\r\n\r\nDQo=\r\n"}},
      {"KEEP.TXT", PropertyListWriter().U32(0x3705, 2).Str(0x3001, "other.txt"), "z", {"name=\"KEEP.TXT\""}},
      {"p.png", PropertyListWriter().Str(0x3712, "pic1@x"), "P", {"Content-ID: <pic1@x>\r\n\r\n"}},
      {"m", PropertyListWriter().U32(0x3705, 5).Str(0x3712, "id").Str(0x3001, "Inner"),
       "x", {"Content-Type: application/ms-tnef;", "Content-Disposition: attachment;"}},
  };
  for (const auto& c : cases) {
    TnefReader reader;
    ASSERT_TRUE(Decode(reader, WithAttachment(c.title, c.data, c.props)));
    ASSERT_EQ(1u, reader.m_Parts.size());
    for (const std::string& line : c.lines) EXPECT_NE(std::string::npos, reader.m_Parts[0].find(line)) << line;
  }
}

TEST(TnefReaderTest, AttachmentContentFromPropertiesKeepsItsOwnLength) {
  TnefReader reader;
  // The data attribute holds 3 bytes and property 0x3701 holds 5. The property wins with all 5
  // bytes, not cut to the length of the earlier data.
  ASSERT_TRUE(Decode(reader, WithAttachment("a.bin", "old", PropertyListWriter().Bin(0x3701, "12345"))));
  EXPECT_NE(std::string::npos, reader.m_Parts[0].find("\r\n\r\nMTIzNDU=\r\n"));
  EXPECT_TRUE(reader.m_HasAttachmentParts);
  EXPECT_FALSE(reader.m_HasRelatedParts);
}

TEST(TnefReaderTest, PropertyListEncodings) {
  const std::string set(16, 'g');
  PropertyListWriter props;
  // Ids from 0x8000 up carry a 16-byte set and a name before the value. A numeric name, such as
  // 0x8201, becomes the id, while with a text name the property keeps its own id, 0x8001. Types
  // 0x101E and 0x1003 hold a count followed by that many values. After the unknown type 99 the
  // next property must start at once, or the last string would not be found.
  props.NamedU32(0x8201, 7)
      .Raw(30, 0x8001, set + U32Bytes(1) + U32Bytes(4) + "name" + U32Bytes(1) + U32Bytes(2) + Padded("s"))
      .Raw(0x101E, 0x3A50, U32Bytes(2) + U32Bytes(2) + Padded("a") + U32Bytes(2) + Padded("b"))
      .Raw(0x1003, 0x3A51, U32Bytes(2) + U32Bytes(5) + U32Bytes(6))
      .Raw(99, 0x3A52, "")                      // unknown type: no value read
      .Var(31, 0x3A53, std::string("h\0i\0\0\0", 6));
  TnefReader reader;
  ASSERT_TRUE(Decode(reader, TnefWriter().Message(kAttMsgProps, props.Bytes()).Bytes()));
  EXPECT_EQ(7u, reader.GetAttribute(0x8201)->U32());
  EXPECT_EQ("s", reader.GetString(0x8001));
  EXPECT_EQ("a", reader.GetString(0x3A50));
  size_t strings = 0, longs = 0;
  // Each value of a multi-valued property becomes an attribute of its own under the same id, so
  // both ids occur twice. GetString returns the first of them, "a".
  for (const auto& a : reader.attributes) {
    strings += a->id == 0x3A50;
    longs += a->id == 0x3A51;
  }
  EXPECT_EQ(2u, strings);
  EXPECT_EQ(2u, longs);
  EXPECT_EQ("hi", reader.GetString(0x3A53));
}

TEST(TnefReaderTest, CountsWithoutDataEndAtTheData) {
  PropertyListWriter tooMany;
  // The count claims 513 strings, but no data follows. The list ends there without an entry for
  // 0x3A50, and the property read before it is kept.
  tooMany.Str(0x0037, "kept").Raw(0x101E, 0x3A50, U32Bytes(513));
  std::string rows = U32Bytes(0x7FFFFFFF) + Row("Ann", "a@x", 1).Bytes();
  // Removing 4 bytes takes off the writer's true count, 1, so that the huge one stands in its
  // place. Decoding stops where the data ends and keeps the one row and the one property.
  std::string props = U32Bytes(0x7FFFFFFF) + PropertyListWriter().Str(0x0037, "S").Bytes().substr(4);
  TnefReader reader;
  ASSERT_TRUE(Decode(reader, TnefWriter().Message(kAttRecipTable, rows).Message(kAttMsgProps, props).Bytes()));
  EXPECT_EQ(1u, reader.m_To.size());
  EXPECT_EQ("S", reader.m_Subject);
  TnefReader second;
  ASSERT_TRUE(Decode(second, TnefWriter().Message(kAttMsgProps, tooMany.Bytes()).Bytes()));
  EXPECT_EQ("kept", second.m_Subject);
  EXPECT_EQ(nullptr, second.GetAttribute(0x3A50));
}

TEST(TnefReaderTest, StoredRtfBody) {
  const std::string rtf = "{\\rtf1 hi}";
  // The first length leaves out its own 4 bytes but counts the other 12 of the header: the text
  // has 10 bytes, so it is 22. The second is the length of the text alone, which must come back
  // unchanged.
  std::string value = U32Bytes(static_cast<uint32_t>(rtf.size() + 12)) + U32Bytes(static_cast<uint32_t>(rtf.size())) +
                      U32Bytes(0x414C454D) + U32Bytes(0) + rtf;
  TnefReader reader;
  ASSERT_TRUE(Decode(reader, TnefWriter().Message(kAttMsgProps, PropertyListWriter().Bin(0x1009, value).Bytes()).Bytes()));
  EXPECT_EQ(rtf, reader.m_RtfBody);
}

TEST(TnefReaderTest, ReadReceiptText) {
  const uint64_t reportTime = 133486614000000000ull;  // 2024-01-02 09:30:00
  TnefReader reader;
  // The stream has no body. For this message class the reader composes the text itself, with the
  // recipient from 0x0074, the subject from 0x0049 and the time from 0x0032.
  ASSERT_TRUE(Decode(reader, TnefWriter()
                                 .Message(kAttMessageClass, std::string("Report.IPM.Note.IPNRN") + '\0')
                                 .Message(kAttMsgProps, PropertyListWriter()
                                                            .Str(0x0074, "Ann")
                                                            .Str(0x0049, "Plans")
                                                            .Time(0x0032, reportTime)
                                                            .Bytes())
                                 .Bytes()));
  EXPECT_EQ("\r\nYour message\r\n\r\n    To: Ann\r\n    Subject: Plans\r\n\r\nwas read on 2024-01-02 09:30:00\r\n",
            reader.m_TextBody);
}

TEST(TnefReaderTest, QuoteNameAndAddress) {
  // Two empty strings are equal too, yet they give <> and not the bare address, so that case has
  // to be told apart from the next one.
  EXPECT_EQ("<>", QuoteNameAndAddress("", ""));
  EXPECT_EQ("a@x", QuoteNameAndAddress("a@x", "a@x"));
  EXPECT_EQ("\"\" <a@x>", QuoteNameAndAddress("", "a@x"));
  EXPECT_EQ("\"Ann\" <a@x>", QuoteNameAndAddress("Ann", "a@x"));
}

}  // namespace
