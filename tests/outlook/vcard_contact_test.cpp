/*
 * Turns small property lists into vCards and looks for exact lines in the text. VCard does the
 * whole trip for each case: it writes the list into a stream, decodes it and asks the reader for
 * the card. One test pins the lines that are present even for an empty contact, the other the
 * lines that depend on a property or the note.
 */
#include <gtest/gtest.h>

#include "outlook/tnef_reader.h"
#include "tests/outlook/tnef_writer.h"

using namespace qp::outlook;
using namespace qp::test;

namespace {

std::string VCard(const PropertyListWriter& props, const std::string& note = "") {
  const std::string s = TnefWriter().Message(kAttMsgProps, props.Bytes()).Bytes();
  TnefReader reader;
  EXPECT_TRUE(reader.Decode(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size())));
  return reader.ContactToVCard(note);
}

// The search resumes one character after each match, so overlapping matches would count as well.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(VCardContactTest, EmptyContactKeepsItsFixedLines) {
  // The single property fills none of the lines checked below, so the card shows what is written
  // without any contact data.
  const std::string card = VCard(PropertyListWriter().U32(0x0E07, 1));
  EXPECT_EQ(0u, card.find("BEGIN:VCARD\r\nVERSION:2.1\r\nNICKNAME;CHARSET=utf-8:\r\n"));
  EXPECT_EQ(19u, Count(card, "\r\nTEL;"));
  for (const char* line : {"X-EVOLUTION-SPOUSE;CHARSET=utf-8:\r\n", "X-EVOLUTION-MANAGER;CHARSET=utf-8:\r\n",
                           "X-EVOLUTION-ASSISTANT;CHARSET=utf-8:\r\n", "X-EVOLUTION-OFFICE;CHARSET=utf-8:\r\n",
                           "TITLE;CHARSET=utf-8:\r\n", "ROLE;CHARSET=utf-8:\r\n", "URL:\r\nFBURL:\r\nEND:VCARD\r\n"}) {
    EXPECT_NE(std::string::npos, card.find(line)) << line;
  }
  // The line end in front limits the search to the start of a line, so the same letters inside
  // another line do not matter.
  for (const char* absent : {"FN", "ORG", "NOTE", "ADR", "EMAIL", "BDAY"}) {
    EXPECT_EQ(std::string::npos, card.find(std::string("\r\n") + absent)) << absent;
  }
}

TEST(VCardContactTest, Lines) {
  const uint64_t birthday = 122871168000000000ull;  // 1990-05-14 00:00 UTC
  // With no name set, FN falls back to the company in 0x3A16. The city is the fourth field of ADR,
  // hence three semicolons before it. The note loses its trailing space and line end, and its text
  // follows an encoded line end and a soft break.
  const struct {
    PropertyListWriter props;
    std::string note;
    std::string line;
  } cases[] = {
      {PropertyListWriter().Str(0x3A16, "Acme"), "", "\r\nFN;CHARSET=utf-8:Acme\r\n"},
      {PropertyListWriter().Str(0x3A16, "Acme").Str(0x3A18, "Sales"), "", "\r\nORG;CHARSET=utf-8:Acme;Sales\r\n"},
      {PropertyListWriter().Str(0x3A27, "K\xc3\xb6ln"), "",
       "\r\nADR;WORK;CHARSET=utf-8;ENCODING=QUOTED-PRINTABLE:;;;K=C3=B6ln;;;\r\n"},
      {PropertyListWriter(), " caf\xc3\xa9 \r\n",
       "\r\nNOTE;CHARSET=utf-8;ENCODING=QUOTED-PRINTABLE:=0D=0A=\r\n caf=C3=A9\r\n"},
      {PropertyListWriter().Time(0x3A42, birthday), "", "\r\nBDAY:1990-05-14\r\n"},
      {PropertyListWriter().NamedStr(0x8083, "a@x").NamedStr(0x8094, "b@x"), "", "\r\nEMAIL:a@x\r\nEMAIL:b@x\r\n"},
      {PropertyListWriter().Str(0x3A1C, "+49 1"), "", "\r\nTEL;CELL:+49 1\r\n"},
  };
  for (const auto& c : cases) EXPECT_NE(std::string::npos, VCard(c.props, c.note).find(c.line)) << c.line;
  // A department without a company gives no ORG line.
  EXPECT_EQ(std::string::npos, VCard(PropertyListWriter().Str(0x3A18, "Sales")).find("ORG"));
}

}  // namespace
