/*
 * Uploads a message with APPEND, whose text is announced by its byte count and sent separately.
 * BuildCommand writes the command line, ImapAppend sends it, waits for the server's "+", sends
 * exactly the announced bytes and reads the tagged reply. The order matters: the message may not
 * go out before the "+" has come. AppendDateText and FormatAppendDate make the date text such a
 * command can carry.
 */
#include "client/imap_append.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "base/format_string.h"
#include "base/string_convert.h"
#include "client/imap_command_text.h"
#include "client/imap_dialogue.h"
#include "client/login_steps.h"
#include "client/message_ops.h"
#include "platform/core/civil_date.h"

namespace qp::client {
namespace {

// Clears the data-stream mark however the send ends.
struct SendingMark {
  SendingMark(BackEndSession& s, LONG total) : session(s) { session.SetSendingDataStream(true, total); }
  ~SendingMark() { session.SetSendingDataStream(false, 0); }
  BackEndSession& session;
};

// Writes for example A0001 APPEND "Work" (\Seen) {5} and a line break for a message of 5 bytes
// without a date. On refusal the session's error names the argument at fault, and the partly
// written command must not be sent.
bool BuildCommand(BackEndSession& session, IImap4Folder* folder, size_t length, const std::string& flags,
                  const std::string& date, const std::string& tag, std::string* command) {
  BSTR path = nullptr;
  folder->get_ServerPath(&path);
  std::string name = path ? BstrToString(path, 65001) : std::string();
  SysFreeString(path);
  // Parentheses around the flags are trimmed because they are written anew below: "(\Seen)" and
  // "\Seen" give the same command.
  std::string list = TrimSet(flags, "() \t"), when = TrimSet(date, " \r\n\t");
  *command = tag + " APPEND ";
  if (name.empty() || !AppendQuoted(name, command)) {
    session.SetNativeError(kCommandTextRefused, "Append [oFolder]");
    return false;
  }
  if (!IsCommandText(list) || !IsFlagList(list)) {
    session.SetNativeError(kCommandTextRefused, "AppendEx [Flags]");
    return false;
  }
  // With a date the flag list is written even when empty, as "()"; without one an empty list is
  // left out.
  if (!when.empty()) {
    *command += " (" + list + ") ";
    if (!AppendQuoted(when, command)) {
      session.SetNativeError(kCommandTextRefused, "AppendEx [MailDateTime]");
      return false;
    }
  } else if (!list.empty()) {
    *command += " (" + list + ")";
  }
  *command += FormatString(" {%u}\r\n", static_cast<unsigned>(length));
  return true;
}

// Days since 1899-12-30 (the DATE epoch) to a civil date.
void CivilFromDays(long long days, int* year, int* month, int* day) {
  int64_t y = 0;
  unsigned m = 0, d = 0;
  core::CivilFromDays(days - 25569, &y, &m, &d);  // 25569: 1899-12-30 to 1970-01-01
  *year = static_cast<int>(y);
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

}  // namespace

std::string FormatAppendDate(int year, int month, int day, int hour, int minute, int second, long offsetMinutes) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Division and remainder both keep the sign, so hours and minutes combine correctly west of UTC
  // too: -210 gives -300 - 30 = -330, printed "-0330", and 330 gives "+0530".
  long value = offsetMinutes / 60 * 100 + offsetMinutes % 60;
  return FormatString("%02d-%s-%04d %02d:%02d:%02d %c%4.4ld", day, kMonths[(month - 1) % 12], year, hour, minute,
                      second, value > 0 ? '+' : '-', std::labs(value));
}

std::string AppendDateText(DATE mailDateTime) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  long offset = local.tm_gmtoff / 60;  // the zone of the present moment
  // Dates up to the year 9999 (DATE 2958466) are printable.
  if (mailDateTime >= 1.0 && mailDateTime < 2958466.0) {
    // Rounding to whole seconds comes before the split into day and time, so a fraction just short
    // of midnight carries into the next day. For 2.5 the 216000 seconds give day 2, which is
    // 1900-01-01, and a rest of 43200, which is 12:00:00.
    long long seconds = std::llround(mailDateTime * 86400.0);
    int year = 0, month = 0, day = 0;
    CivilFromDays(seconds / 86400, &year, &month, &day);
    long long rest = seconds % 86400;
    return FormatAppendDate(year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                            static_cast<int>(rest % 60), offset);
  }
  return FormatAppendDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, offset);
}

bool ImapAppend(ImapDialogue& imap, IImap4Folder* folder, std::string_view message, const std::string& flags,
                const std::string& date) {
  BackEndSession& session = imap.Session();
  std::string tag = imap.NextTag(), command;
  if (!BuildCommand(session, folder, message.size(), flags, date, tag, &command)) return false;
  if (!session.SendCommand(command)) return false;
  // Judged by the reply's last line: untagged lines may come before the
  // "+", and a tagged refusal in its place is the server's answer.
  Reply reply;
  if (!imap.ReadOrContinuation(tag, &reply)) return false;
  if (reply.status != "+") return session.RefuseReply(reply);
  {
    // The mark covers the message bytes alone; the block ends it before the closing line break and
    // the wait for the final reply.
    SendingMark mark(session, static_cast<LONG>(message.size()));
    if (!session.SendData(std::string(message))) return false;
  }
  session.RecordText(FormatString("[Data Stream %u]\r\n", static_cast<unsigned>(message.size())));
  // This line break ends the command line and is not part of the byte count announced before.
  if (session.CRLFAfterAppendCommand() && !session.SendData("\r\n")) return false;
  if (!imap.Read(tag, &reply)) return false;
  return ImapOk(reply.status) || session.RefuseReply(reply);
}

}  // namespace qp::client
