#include "client/imap_append.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "base/format_string.h"
#include "base/string_convert.h"
#include "client/imap_command_text.h"
#include "client/mail_client.h"
#include "client/message_ops.h"

namespace qp::client {
namespace {

// Clears the data-stream mark however the send ends.
struct SendingMark {
  SendingMark(CMailClient& c, LONG total) : client(c) {
    client.m_SendingDataStream = true;
    client.m_StreamSent = 0;
    client.m_StreamTotal = total;
  }
  ~SendingMark() { client.m_SendingDataStream = false; }
  CMailClient& client;
};

bool IsOk(const std::string& status) {
  return status.size() == 2 && (status[0] | 0x20) == 'o' && (status[1] | 0x20) == 'k';
}

bool BuildCommand(CMailClient& client, IImap4Folder* folder, size_t length, const std::string& flags,
                  const std::string& date, const std::string& tag, std::string* command) {
  BSTR path = nullptr;
  folder->get_ServerPath(&path);
  std::string name = path ? BstrToString(path, 65001) : std::string();
  SysFreeString(path);
  std::string list = TrimSet(flags, "() \t"), when = TrimSet(date, " \r\n\t");
  *command = tag + " APPEND ";
  if (name.empty() || !AppendQuoted(name, command)) {
    client.SetNativeError(kCommandTextRefused, "Append [oFolder]");
    return false;
  }
  if (!IsCommandText(list) || !IsFlagList(list)) {
    client.SetNativeError(kCommandTextRefused, "AppendEx [Flags]");
    return false;
  }
  if (!when.empty()) {
    *command += " (" + list + ") ";
    if (!AppendQuoted(when, command)) {
      client.SetNativeError(kCommandTextRefused, "AppendEx [MailDateTime]");
      return false;
    }
  } else if (!list.empty()) {
    *command += " (" + list + ")";
  }
  *command += FormatString(" {%u}\r\n", static_cast<unsigned>(length));
  return true;
}

bool ImapAppend(CMailClient& client, IImap4Folder* folder, std::string_view message, const std::string& flags,
                const std::string& date) {
  std::string tag = client.NextTag(), command;
  if (!BuildCommand(client, folder, message.size(), flags, date, tag, &command)) return false;
  if (!client.SendCommand(command)) return false;
  // Judged by the reply's last line: untagged lines may come before the
  // "+", and a tagged refusal in its place is the server's answer.
  Reply reply;
  if (!client.ReadReplyOrContinuation(tag.c_str(), &reply)) return false;
  if (reply.status != "+") return client.RefuseReply(reply);
  {
    SendingMark mark(client, static_cast<LONG>(message.size()));
    if (!client.SendData(std::string(message))) return false;
  }
  client.RecordText(FormatString("[Data Stream %u]\r\n", static_cast<unsigned>(message.size())));
  if (client.m_CRLFAfterAppendCommand && !client.SendData("\r\n")) return false;
  if (!client.ReadReply(tag.c_str(), &reply)) return false;
  if (!IsOk(reply.status)) return client.RefuseReply(reply);
  return true;
}

// Days since 1899-12-30 to a civil date.
void CivilFromDays(long long days, int* year, int* month, int* day) {
  long long z = days - 25569 + 719468;  // shifted to 0000-03-01 epoch
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

}  // namespace

std::string FormatAppendDate(int year, int month, int day, int hour, int minute, int second, long offsetMinutes) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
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

bool AppendImpl(CMailClient& client, IImap4Folder* folder, std::string_view message, const std::string& flags,
                const std::string& date) {
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3) {
    client.SetServerRefusal("-ERR", "Mail Server: -ERR POP3 protocol doesn't support the operation(Append)!\r\n");
    return false;
  }
  client.m_MailListValid = false;
  client.m_FolderSelected = false;
  switch (protocol) {
    case kProtocolEws:
    case kProtocolWebDav:
    case kProtocolGraph:
      return client.FailNoBackEnd("Append");
    default:
      return ImapAppend(client, folder, message, flags, date);
  }
}

}  // namespace qp::client
