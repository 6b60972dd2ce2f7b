/*
 * Checks how recurrence blobs, single text lines and whole meeting items turn into iCalendar text.
 * The first two are given directly to their functions and compared in full. For whole items, the
 * writers build a TNEF stream, TnefReader decodes it, and MeetingToICalendar then leaves the text
 * in m_Calendar, where the expected lines are searched for. Decoding must come before the
 * conversion, and each item gets a reader of its own.
 */
#include <gtest/gtest.h>

#include "outlook/ical_text.h"
#include "outlook/tnef_reader.h"
#include "tests/outlook/tnef_writer.h"

using namespace qp::outlook;
using namespace qp::test;

namespace {

// A recurrence blob of n bytes with the given bytes set.
std::vector<uint8_t> Blob(std::vector<std::pair<size_t, uint8_t>> set, size_t n = 40) {
  // A smaller n gives a blob that is cut short. The offsets in the set must stay below n, as they
  // aren't checked.
  std::vector<uint8_t> b(n, 0);
  for (auto [at, v] : set) b[at] = v;
  return b;
}

TEST(ICalAppointmentTest, RecurrenceRules) {
  // The byte 0x22 or 0x21 before the count gives a COUNT, and 0x23 gives a rule without end. Its
  // place depends on the pattern: a daily rule without a day mask has it at 22, one with a mask at
  // 26, and a monthly rule by weekday at 30. In that last kind, 5 at offset 26 stands for the last
  // such day and becomes BYSETPOS=-1.
  const struct {
    std::vector<uint8_t> blob;
    std::string rule;
  } cases[] = {
      {Blob({{4, 0x0B}, {14, 2}, {22, 0x0A}, {26, 0x22}, {30, 10}}),
       "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;COUNT=10\r\n"},
      {Blob({{4, 0x0C}, {6, 3}, {14, 1}, {22, 0x20}, {26, 5}, {30, 0x23}}),
       "RRULE:FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1;INTERVAL=1\r\n"},
      {Blob({{4, 0x0C}, {6, 2}, {14, 1}, {22, 15}, {26, 0x21}, {30, 4}}),
       "RRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=15;COUNT=4\r\n"},
      {Blob({{4, 0x0D}, {6, 2}, {10, 0xE0}, {11, 0x4B}, {22, 3}, {26, 0x23}}),
       "RRULE:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=3\r\n"},
      {Blob({{4, 0x0A}, {22, 0x3E}, {26, 0x22}, {30, 5}}), "RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=5\r\n"},
      {Blob({{4, 0x0A}, {22, 0x22}, {26, 7}}), "RRULE:FREQ=DAILY;COUNT=7\r\n"},
      {Blob({{4, 0x0E}}), ""},
      {Blob({{4, 0x0B}}, 30), ""},
      // Shorter than the fields its pattern needs: rejected, not read past.
      {Blob({{4, 0x0C}, {6, 3}, {30, 0x22}}, 33), ""},
      {Blob({{4, 0x0D}, {6, 1}, {30, 0x22}}, 34), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rule, RecurrenceToRRule(c.blob, nullptr)) << c.rule;
}

TEST(ICalAppointmentTest, EscapingAndFolding) {
  // Blanks and line ends around the text are dropped, while a line break inside it becomes a
  // backslash and an n.
  EXPECT_EQ("SUMMARY:a\\,b\\nc\r\n", EscapeICalendarText(" SUMMARY:a,b\r\nc \r\n"));
  EXPECT_EQ("", EscapeICalendarText(" \r\n"));
  const std::string line = "LOCATION:" + std::string(100, 'x');
  const std::string folded = EscapeICalendarText(line);
  // The line has 109 characters, so 75 stay and 34 move to a continuation line, which begins with
  // one blank.
  EXPECT_EQ(line.substr(0, 75) + "\r\n " + line.substr(75) + "\r\n", folded);
  // Folding alone leaves the comma unescaped, so it suits lines whose parts are already in their
  // final form.
  EXPECT_EQ("ATTENDEE;CN=a,b:MAILTO:a@x\r\n", FoldICalendarLine("ATTENDEE;CN=a,b:MAILTO:a@x"));
}

// The property list comes by value, so adding the sender here leaves the caller's list alone. The
// stream's bytes last only until this returns, so whatever is read later must be held by the
// reader itself.
void Item(TnefReader& reader, const std::string& messageClass, PropertyListWriter props) {
  const std::string s = TnefWriter()
                            .Message(kAttMessageClass, messageClass + '\0')
                            .Recipients({PropertyListWriter().Str(0x3001, "Bo").Str(0x3003, "bo@x").U32(0x0C15, 1)})
                            .Message(kAttMsgProps, props.Str(0x0C1A, "Ann").Str(0x0C1F, "ann@x").Bytes())
                            .Bytes();
  EXPECT_TRUE(reader.Decode(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size())));
}

TEST(ICalAppointmentTest, MeetingsFromTheStream) {
  const uint64_t start = 133486614000000000ull;  // 2024-01-02 09:30 UTC
  // The attendee line is split just before "bo@x" because the part up to "MAILTO:" is exactly 75
  // characters long.
  const struct {
    std::string messageClass;
    std::vector<std::string> lines;
  } cases[] = {
      {"IPM.Schedule.Meeting.Request",
       {"METHOD:REQUEST\r\n", "ORGANIZER;CN=Ann:MAILTO:ann@x\r\n",
        "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=Bo:MAILTO:\r\n bo@x\r\n",
        "DTSTART:20240102T093000Z\r\n", "SUMMARY:Plans\\, all\r\n", "UID:0102030400000000\r\n", "SEQUENCE:3\r\n",
        "CLASS:PUBLIC\r\n"}},
      {"IPM.Schedule.Meeting.Resp.Neg", {"METHOD:REPLY\r\n", "ATTENDEE;PARTSTAT=DECLINED;CN=Ann:MAILTO:ann@x\r\n"}},
      {"IPM.Schedule.Meeting.Resp.Pos", {"PARTSTAT=ACCEPTED"}},
      {"IPM.Schedule.Meeting.Canceled", {"METHOD:CANCEL\r\n"}},
  };
  for (const auto& c : cases) {
    PropertyListWriter props;
    // The explicit length keeps the final zero of the id. The UID shows the id in hex, filled up
    // with zeros to eight bytes.
    props.Str(0x0070, "Plans, all").NamedBin(0x0003, std::string("\x01\x02\x03\x04\x00", 5)).NamedTime(0x820D, start)
        .NamedU32(0x8201, 3);
    TnefReader reader;
    Item(reader, c.messageClass, props);
    reader.MeetingToICalendar();
    for (const std::string& line : c.lines) EXPECT_NE(std::string::npos, reader.m_Calendar.find(line)) << reader.m_Calendar;
    // In a reply the sender is the attendee who answers, so no organizer line may appear.
    if (c.messageClass.find("Resp") != std::string::npos) {
      EXPECT_EQ(std::string::npos, reader.m_Calendar.find("ORGANIZER"));
    }
  }
  // This item has neither an id nor a start time, and the conversion must then leave the calendar
  // empty.
  TnefReader noUid;
  Item(noUid, "IPM.Appointment", PropertyListWriter().Str(0x0037, "x"));
  noUid.MeetingToICalendar();
  EXPECT_EQ("", noUid.m_Calendar);
}

}  // namespace
