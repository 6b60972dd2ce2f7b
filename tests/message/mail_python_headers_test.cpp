// Headers of real and generated messages read by Mail and by python3's
// email package (tests/message/mail_headers.py): subject, From address, To
// addresses, date and the field names must agree, apart from the listed
// differences, each of which is a rule of the Mail's own header level.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys/time.h"
#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

class MailPythonHeadersTest : public MessageTest {};

// Decodes one hex field of the script's output, two digits per byte: "4142" gives "AB". A field
// read with >> cannot be empty, so "=" and "-" both decode to an empty string. A digit left over
// at the end is ignored.
std::string Unhex(const std::string& hex) {
  if (hex == "=" || hex == "-") return {};
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string AddressesOf(IAddressCollection* list) {
  LONG count = 0;
  list->get_Count(&count);
  std::string out;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMailAddress> a;
    list->get_Item(i, a.put());
    BSTR address = nullptr;
    a->get_Address(&address);
    out += (i ? "\n" : "") + Take(address);
  }
  return out;
}

// Joins the names in list order with repeats kept, so order and number of fields must agree with
// Python too.
std::string HeaderNames(IHeaderCollection* headers) {
  LONG count = 0;
  headers->get_Count(&count);
  std::string out;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IHeaderItem> item;
    headers->Item(i, item.put());
    BSTR key = nullptr;
    item->get_HeaderKey(&key);
    out += (i ? "\n" : "") + Take(key);
  }
  return out;
}

// The Mail gives the sent date as local time. Going back through UTC to Unix seconds makes the
// result independent of the machine's time zone, so it can be compared as text: 2019-01-01
// 10:00:00 UTC gives "1546336800".
std::string DateOf(IMail* mail) {
  DATE date = 0;
  mail->get_SentDate(&date);
  SYSTEMTIME local;
  VariantTimeToSystemTime(date, &local);
  SYSTEMTIME utc;
  qp::sys::LocalTimeToSystemTime(&local, &utc);
  return std::to_string(qp::sys::SystemTimeToUnixSeconds(&utc));
}

// Where the component reads differently on purpose: (file, field) -> why.
const std::map<std::pair<std::string, std::string>, std::string>& Differences() {
  static const char kComment[] = "an address followed by a comment with a blank in it is kept whole as the address";
  static const char kEightBit[] =
      "unencoded 8-bit header text is read in the message's code page (here the ANSI code page 1252); "
      "python keeps the raw bytes";
  static const char kGroup[] =
      "a group is not a construct of its own: its name with the colon is read as an address";
  static const char kMboxLine[] =
      "an mbox \"From \" line is no envelope line here: the field walk reads it as a field named by "
      "the text before its first colon";
  // The second half of a key must equal one of the labels in ours. A misspelt or outdated entry
  // never enters seen, and the test's last check reports it.
  static const std::map<std::pair<std::string, std::string>, std::string> kDifferences = {
      {{"msg_01.txt", "from"}, kComment},
      {{"msg_03.txt", "from"}, kComment},
      {{"msg_04.txt", "from"}, kComment},
      {{"msg_06.txt", "from"}, kComment},
      {{"msg_14.txt", "from"}, kComment},
      {{"msg_20.txt", "from"}, kComment},
      {{"msg_27.txt", "from"}, kComment},
      {{"msg_29.txt", "from"}, kComment},
      {{"msg_44.txt", "from"}, kComment},
      {{"msg_27.txt", "to"}, kComment},
      {{"msg_25.txt", "names"}, kMboxLine},
      {{"msg_43.txt", "names"}, kMboxLine},
      {{"generated 8", "subject"}, kEightBit},
      {{"generated 8", "from"}, kEightBit},
      {{"generated 9", "to"}, kGroup},
      {{"msg_36.txt", "to"}, "a group is not a construct of its own: its name with the colon is read as an address"},
  };
  return kDifferences;
}

TEST_F(MailPythonHeadersTest, AgreesWithPythonEmail) {
  std::string out;
  const std::string script = std::string(QP_SOURCE_DIR) + "/tests/message/mail_headers.py";
  ASSERT_EQ(RunProgram({"/usr/bin/python3", script}, "", &out), 0);
  std::istringstream lines(out);
  int messages = 0;
  int real = 0;
  std::set<std::pair<std::string, std::string>> seen;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    // The seven fields are, in order, origin, raw message, subject, From address, To addresses,
    // date and field names, hex-coded so that blanks and line breaks inside them do not split the
    // line.
    std::string kind, f[7];
    fields >> kind;
    for (std::string& x : f) fields >> x;
    if (kind != "MESSAGE") continue;
    const std::string origin = Unhex(f[0]);
    ++messages;
    if (origin.rfind("generated", 0) != 0) ++real;
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    Var raw = Var::Bytes(Unhex(f[1]));
    ASSERT_EQ(mail->Load(raw.v), S_OK);
    BSTR subject = nullptr;
    mail->get_Subject(&subject);
    ComPtr<IMailAddress> from;
    mail->get_From(from.put());
    BSTR fromAddress = nullptr;
    from->get_Address(&fromAddress);
    ComPtr<IAddressCollection> to;
    mail->get_ToList(to.put());
    ComPtr<IHeaderCollection> headers;
    mail->get_Headers(headers.put());
    // The two arrays are matched by index, so a new entry needs the same place in both and a
    // higher loop bound.
    const std::pair<const char*, std::string> ours[] = {
        {"subject", Take(subject)},
        {"from", Take(fromAddress)},
        {"to", AddressesOf(to.get())},
        {"date", f[5] == "-" ? "-" : DateOf(mail.get())},
        {"names", HeaderNames(headers.get())},
    };
    // A "-" means there is no date to compare. Mail falls back to the current time when it finds
    // no date, which could not match, so both sides are set to "-" before any decoding.
    const std::string theirs[] = {Unhex(f[2]), Unhex(f[3]), Unhex(f[4]), f[5] == "-" ? "-" : Unhex(f[5]),
                                  Unhex(f[6])};
    for (size_t i = 0; i < 5; ++i) {
      const auto key = std::make_pair(origin, std::string(ours[i].first));
      // Equal values skip the lookup, so a listed difference that has disappeared stays out of
      // seen.
      if (ours[i].second == theirs[i]) continue;
      if (Differences().count(key)) {
        seen.insert(key);
        continue;
      }
      ADD_FAILURE() << origin << " " << ours[i].first << ": ours [" << ours[i].second << "] python ["
                    << theirs[i] << "]";
    }
  }
  // Guards against a run that passes because it compared almost nothing: at least 40 real messages
  // and, by the next check, at least one generated message are needed.
  EXPECT_GE(real, 40) << "the python test suite's e-mail data (libpython3.11-testsuite)";
  EXPECT_GT(messages, real);
  for (const auto& [key, why] : Differences()) EXPECT_TRUE(seen.count(key)) << key.first << " " << key.second;
}

}  // namespace
}  // namespace qp::test
