// Calendars of appointment and meeting items as python3 icalendar (with
// dateutil expanding the recurrence) and npm ical.js read them.
#include <gtest/gtest.h>

#include <algorithm>

#include "outlook/tnef_reader.h"
#include "tests/outlook/outlook_peers.h"
#include "tests/outlook/tnef_writer.h"

using namespace qp::outlook;
using namespace qp::test;

namespace {

// Prints one line with method, summary and location, then one line for each occurrence. It walks
// the rule to its end, so a recurrence given to it must have a count.
const char kPythonScript[] = R"(
import sys, icalendar
from dateutil.rrule import rrulestr
cal = icalendar.Calendar.from_ical(sys.stdin.read())
ev = cal.walk('VEVENT')[0]
print('|'.join([str(cal['METHOD']), str(ev['SUMMARY']), str(ev.get('LOCATION', ''))]))
start = ev.decoded('DTSTART')
if 'RRULE' in ev:
    for d in rrulestr(ev['RRULE'].to_ical().decode(), dtstart=start):
        print(d.strftime('%Y%m%dT%H%M%SZ'))
else:
    print(start.strftime('%Y%m%dT%H%M%SZ'))
)";

// Builds a TNEF stream for one item and returns the calendar made from it. The times count
// 100-nanosecond steps, so their difference of 36000000000 is one hour. The location line has 104
// characters, more than the 75 that fit on one line, so both readers must join a folded line to
// get it back.
std::string Calendar(const std::string& messageClass, const std::string& recurrence) {
  PropertyListWriter props;
  props.Str(0x0070, "Review, part 2")
      .Str(0x0C1A, "Ann")
      .Str(0x0C1F, "ann@example.org")
      .NamedBin(0x0003, std::string("\x04\x00\x00\x00\x82\x00\xE0\x00", 8))
      .NamedStr(0x8208, "Room " + std::string(90, 'x'))
      .NamedTime(0x820D, 133485750000000000ull)   // 2024-01-01 09:30 UTC, a Monday
      .NamedTime(0x820E, 133485786000000000ull);  // 10:30
  // Without a recurrence the property is left out altogether, and the script then prints the start
  // alone.
  if (!recurrence.empty()) props.NamedBin(0x8216, recurrence);
  const std::string s = TnefWriter()
                            .Message(kAttMessageClass, messageClass + '\0')
                            .Message(kAttMsgProps, props.Bytes())
                            .Bytes();
  TnefReader reader;
  EXPECT_TRUE(reader.Decode(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size())));
  // Works on what Decode has stored in the reader, so it has to come second. It leaves its result
  // in m_Calendar.
  reader.MeetingToICalendar();
  return reader.m_Calendar;
}

// Each pair is an offset and the byte to put there, in a blob of 40 zeros. Offsets aren't checked
// and must stay below 40.
std::string Recurrence(std::vector<std::pair<size_t, uint8_t>> set) {
  std::string b(40, '\0');
  for (auto [at, v] : set) b[at] = static_cast<char>(v);
  return b;
}

std::string ReadWithPython(const std::string& calendar) {
  std::string out;
  EXPECT_EQ(0, RunProgram({"/usr/bin/python3", "-c", kPythonScript}, calendar, &out)) << calendar;
  return out;
}

std::string ReadWithIcalJs(const std::string& calendar) {
  std::string out;
  EXPECT_EQ(0, RunProgram({"/usr/bin/node", OutlookScript("ical_read.js"),
                           std::string(QP_SOURCE_DIR) + "/tests/support/npm-tnef/node_modules/ical.js"},
                          calendar, &out))
      << calendar;
  return out;
}

TEST(ICalAppointmentPeerTest, RecurrencesExpandAlike) {
  const std::string location = "Room " + std::string(90, 'x');
  // The day masks count from Sunday as bit 0, so 0x0A is Monday and Wednesday and 0x3E is Monday
  // to Friday. With an interval of two weeks the first case goes from 3 January to 15 January. The
  // monthly case asks for the first Monday, and its extra field moves the end type from offset 26
  // to 30 and the count from 30 to 34.
  const struct {
    std::string recurrence;
    std::vector<std::string> first;  // the first occurrences
    size_t count;
  } cases[] = {
      {Recurrence({{4, 0x0B}, {14, 2}, {22, 0x0A}, {26, 0x22}, {30, 10}}),
       {"20240101T093000Z", "20240103T093000Z", "20240115T093000Z"}, 10},
      {Recurrence({{4, 0x0A}, {22, 0x3E}, {26, 0x22}, {30, 7}}),
       {"20240101T093000Z", "20240102T093000Z", "20240103T093000Z", "20240104T093000Z", "20240105T093000Z",
        "20240108T093000Z"}, 7},
      {Recurrence({{4, 0x0C}, {6, 3}, {14, 1}, {22, 0x02}, {26, 1}, {30, 0x22}, {34, 3}}),
       {"20240101T093000Z", "20240205T093000Z", "20240304T093000Z"}, 3},
      {"", {"20240101T093000Z"}, 1},
  };
  for (const auto& c : cases) {
    const std::string calendar = Calendar("IPM.Appointment", c.recurrence);
    const std::string python = ReadWithPython(calendar);
    EXPECT_EQ(python, ReadWithIcalJs(calendar)) << calendar;
    std::string expected = "REQUEST|Review, part 2|" + location + "\n";
    for (const std::string& when : c.first) expected += when + "\n";
    // The output has to begin with the expected lines, which may be fewer than all occurrences:
    // the second case lists six of its seven.
    EXPECT_EQ(0u, python.find(expected)) << python;
    // One more line than occurrences, for the heading. This catches a rule that runs too long or
    // stops early, which the check of the beginning can't see.
    EXPECT_EQ(c.count + 1, static_cast<size_t>(std::count(python.begin(), python.end(), '\n'))) << python;
  }
}

TEST(ICalAppointmentPeerTest, MeetingMethodsAsThePeersRead) {
  const struct {
    const char* messageClass;
    const char* method;
  } cases[] = {{"IPM.Schedule.Meeting.Request", "REQUEST"},
               {"IPM.Schedule.Meeting.Resp.Tent", "REPLY"},
               {"IPM.Schedule.Meeting.Canceled", "CANCEL"}};
  for (const auto& c : cases) {
    const std::string calendar = Calendar(c.messageClass, "");
    // The bar is part of the search, so a longer method name with the same beginning doesn't pass.
    EXPECT_EQ(0u, ReadWithPython(calendar).find(std::string(c.method) + "|")) << calendar;
    EXPECT_EQ(0u, ReadWithIcalJs(calendar).find(std::string(c.method) + "|")) << calendar;
  }
}

}  // namespace
