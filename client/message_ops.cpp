#include "client/message_ops.h"

#include <algorithm>

#include "base/format_string.h"
#include "base/string_convert.h"
#include "client/imap_command_text.h"
#include "client/mail_client.h"
#include "client/mail_info.h"

namespace qp::client {
namespace {

constexpr UINT kUtf8 = 65001;
constexpr const char* kFlagTrim = "() \t";

std::string TakeUtf8(BSTR text) {
  std::string out = text ? BstrToString(text, kUtf8) : std::string();
  SysFreeString(text);
  return out;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); ++i)
    if (EqualsNoCase(text.substr(i, word.size()), word)) return true;
  return false;
}

bool IsHttp(LONG protocol) {
  return protocol == kProtocolEws || protocol == kProtocolWebDav || protocol == kProtocolGraph;
}

bool RefusePop3(CMailClient& client, const char* operation) {
  client.SetServerRefusal("-ERR", FormatString("Mail Server: -ERR POP3 protocol doesn't support the operation(%s)!\r\n",
                                               operation));
  return false;
}

bool RefuseHttp(CMailClient& client, const char* operation) {
  client.SetServerRefusal("500", FormatString("Mail Server: 500 Ms Graph API, Exchange Web Service or WebDAV "
                                              "protocol doesn't support the operation(%s)!\r\n",
                                              operation));
  return false;
}

// The UID of an IMAP4 item: digits only, so no host value adds to a command.
// An item listed in another folder than the selected one is refused: its
// UID would name a different message here.
bool ImapUidOf(CMailClient& client, IMailInfo* info, const char* operation, std::string* uid) {
  BSTR text = nullptr;
  info->get_UIDL(&text);
  *uid = TakeUtf8(text);
  if (uid->empty() || !std::all_of(uid->begin(), uid->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    client.SetNativeError(kCommandTextRefused, FormatString("%s [oInfo]", operation).c_str());
    return false;
  }
  return ListedInSelectedFolder(client, info, FormatString("%s [oInfo]", operation).c_str());
}

// "<tag> <command>\r\n" sent as a command; tagged "OK" required.
bool ImapRun(CMailClient& client, const std::string& tag, const std::string& command) {
  if (!client.SendCommand(tag + " " + command + "\r\n")) return false;
  Reply reply;
  if (!client.ReadReply(tag.c_str(), &reply)) return false;
  if (!EqualsNoCase(reply.status, "OK")) return client.RefuseReply(reply);
  return true;
}

// A tag is taken whether or not the SELECT goes out, then the operation's
// own tag: the tags of consecutive operations advance by two.
bool OpenFolderOnce(CMailClient& client, std::string* tag) {
  *tag = client.NextTag();
  if (!client.m_MailListValid && !client.m_FolderSelected) {
    std::string command = "SELECT ";
    if (!AppendQuoted(client.m_SelectedFolderPath, &command)) {
      client.SetNativeError(kCommandTextRefused, "SelectedFolder");
      return false;
    }
    if (!ImapRun(client, *tag, command)) return false;
    client.m_FolderSelected = true;
  }
  *tag = client.NextTag();
  return true;
}

// SELECT when needed, then "<tag> UID STORE <uid> <change>".
bool ImapStore(CMailClient& client, const std::string& uid, const std::string& change) {
  std::string tag;
  return OpenFolderOnce(client, &tag) && ImapRun(client, tag, "UID STORE " + uid + " " + change);
}

std::string FlagsOf(IMailInfo* info) {
  BSTR text = nullptr;
  info->get_IMAP4Flags(&text);
  return TakeUtf8(text);
}

void PutFlags(IMailInfo* info, const std::string& flags) {
  BSTR text = StringToBstr(flags.c_str(), kUtf8);
  info->put_IMAP4Flags(text);
  SysFreeString(text);
}

// One POP3 line command; a status beginning with "+" required.
bool Pop3Run(CMailClient& client, const std::string& command) {
  if (!client.SendCommand(command)) return false;
  Reply reply;
  if (!client.ReadReply(nullptr, &reply)) return false;
  if (reply.text.empty() || reply.text[0] != '+') {
    client.SetServerRefusal(reply.status.empty() ? "-ERR" : reply.status.c_str(), "Mail Server: " + reply.text);
    return false;
  }
  return true;
}

bool Stamp(CMailClient& client, IMailInfo* info) {
  auto* listed = dynamic_cast<CMailInfo*>(info);
  if (listed && listed->SourceFolder().empty()) listed->SetSourceFolder(client.m_SelectedFolderPath);
  return true;
}

}  // namespace

bool ListedInSelectedFolder(CMailClient& client, IMailInfo* info, const char* label) {
  auto* listed = dynamic_cast<CMailInfo*>(info);
  if (!listed || listed->SourceFolder().empty() || listed->SourceFolder() == client.m_SelectedFolderPath)
    return true;
  client.SetNativeError(kCommandTextRefused,
                        FormatString("%s: the message was listed in the folder \"%s\", not in the selected "
                                     "folder \"%s\"",
                                     label, listed->SourceFolder().c_str(), client.m_SelectedFolderPath.c_str())
                            .c_str());
  return false;
}

std::string TrimSet(std::string_view text, std::string_view set) {
  size_t first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(set);
  return std::string(text.substr(first, last - first + 1));
}

std::string AddImapFlag(std::string_view flags, std::string_view word) {
  std::string text = TrimSet(flags, kFlagTrim);
  if (!ContainsNoCase(text, word)) text += " " + std::string(word);
  return "(" + TrimSet(text, kFlagTrim) + ")";
}

std::string RemoveImapFlag(std::string_view flags, std::string_view word) {
  std::string result(flags);
  if (word.empty()) return result;
  char first = word[0], lower = Lower(word[0]);
  for (size_t i = 0; i + 1 < flags.size(); ++i) {
    if (flags[i] != first && flags[i] != lower) continue;
    if (i + word.size() > flags.size() || !EqualsNoCase(flags.substr(i, word.size()), word)) continue;
    std::string joined = TrimSet(flags.substr(0, i), " \r\n\t") + std::string(flags.substr(i + word.size()));
    result = "(" + TrimSet(joined, kFlagTrim) + ")";
  }
  return result;
}

bool IsFlagList(std::string_view flags) {
  size_t start = 0;
  while (start < flags.size()) {
    size_t end = flags.find(' ', start);
    if (end == std::string_view::npos) end = flags.size();
    std::string_view word = flags.substr(start, end - start);
    if (!word.empty() && word[0] == '\\') word.remove_prefix(1);
    if (end > start && !IsImapAtom(word)) return false;
    start = end + 1;
  }
  return true;
}

void StampSourceFolder(CMailClient& client, const VARIANT& array) {
  if (array.vt != (VT_ARRAY | VT_VARIANT) || !array.parray) return;
  LONG upper = -1;
  SafeArrayGetUBound(array.parray, 1, &upper);
  VARIANT* items = nullptr;
  if (FAILED(SafeArrayAccessData(array.parray, reinterpret_cast<void**>(&items)))) return;
  for (LONG i = 0; i <= upper; ++i) {
    if (items[i].vt != VT_DISPATCH || !items[i].pdispVal) continue;
    IMailInfo* info = nullptr;
    if (SUCCEEDED(items[i].pdispVal->QueryInterface(IID_IMailInfo, reinterpret_cast<void**>(&info)))) {
      Stamp(client, info);
      info->Release();
    }
  }
  SafeArrayUnaccessData(array.parray);
}

void StampSourceFolder(CMailClient& client) {
  if (client.IsPop3()) return;
  for (const auto& info : client.m_MailInfoList) Stamp(client, info.get());
}

bool ChangeMailFlagsImpl(CMailClient& client, IMailInfo* info, BSTR flags) {
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3) return RefusePop3(client, "ChangeMailFlags");
  if (IsHttp(protocol)) return RefuseHttp(client, "ChangeMailFlags");
  std::string text, uid;
  if (!RequireCommandBstr(client, flags, "ChangeMailFlags [Flags]", &text)) return false;
  text = TrimSet(text, kFlagTrim);
  if (!IsFlagList(text)) {
    client.SetNativeError(kCommandTextRefused, "ChangeMailFlags [Flags]");
    return false;
  }
  if (!ImapUidOf(client, info, "ChangeMailFlags", &uid)) return false;
  if (!ImapStore(client, uid, "FLAGS.SILENT (" + text + ")")) return false;
  PutFlags(info, text);
  return true;
}

bool DeleteImpl(CMailClient& client, IMailInfo* info, const char* operation) {
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3) {
    // The server's message number of the listing, never a position.
    LONG number = 0;
    info->get_Index(&number);
    if (!Pop3Run(client, FormatString("DELE %d\r\n", static_cast<int>(number)))) return false;
    info->put_Deleted(VARIANT_TRUE);
    return true;
  }
  if (IsHttp(protocol)) return client.FailNoBackEnd(operation);
  std::string uid;
  if (!ImapUidOf(client, info, operation, &uid) || !ImapStore(client, uid, "+FLAGS.SILENT (\\Deleted)")) return false;
  PutFlags(info, AddImapFlag(FlagsOf(info), "\\Deleted"));
  info->put_Deleted(VARIANT_TRUE);
  return true;
}

bool UndeleteImpl(CMailClient& client, IMailInfo* info) {
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3) return RefusePop3(client, "Undelete");
  if (IsHttp(protocol)) return RefuseHttp(client, "Undelete");
  VARIANT_BOOL deleted = VARIANT_FALSE;
  info->get_Deleted(&deleted);
  if (!deleted) return true;
  std::string uid;
  if (!ImapUidOf(client, info, "Undelete", &uid) || !ImapStore(client, uid, "-FLAGS.SILENT (\\Deleted)")) return false;
  PutFlags(info, RemoveImapFlag(FlagsOf(info), "\\Deleted"));
  info->put_Deleted(VARIANT_FALSE);
  return true;
}

bool MarkAsReadImpl(CMailClient& client, IMailInfo* info, VARIANT_BOOL read) {
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3) return RefusePop3(client, "MarkAsRead");
  VARIANT_BOOL current = VARIANT_FALSE;
  info->get_Read(&current);
  if ((current ? VARIANT_TRUE : VARIANT_FALSE) == read) return true;
  if (IsHttp(protocol)) return client.FailNoBackEnd("MarkAsRead");
  bool seen = read == VARIANT_TRUE;
  std::string uid;
  if (!ImapUidOf(client, info, "MarkAsRead", &uid) ||
      !ImapStore(client, uid, seen ? "+FLAGS.SILENT (\\Seen)" : "-FLAGS.SILENT (\\Seen)"))
    return false;
  // The flags follow what was sent: only VARIANT_TRUE adds \Seen.
  std::string flags = FlagsOf(info);
  PutFlags(info, seen ? AddImapFlag(flags, "\\Seen") : RemoveImapFlag(flags, "\\Seen"));
  info->put_Read(read);
  return true;
}

bool CopyImpl(CMailClient& client, IMailInfo* info, IImap4Folder* folder, const char* operation) {
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3) return RefusePop3(client, operation);
  if (IsHttp(protocol)) return client.FailNoBackEnd(operation);
  BSTR path = nullptr;
  folder->get_ServerPath(&path);
  std::string target = TakeUtf8(path), command = "UID COPY ", uid;
  if (!ImapUidOf(client, info, operation, &uid)) return false;
  command += uid + " ";
  if (target.empty() || !AppendQuoted(target, &command)) {
    client.SetNativeError(kCommandTextRefused, FormatString("%s [oFolder]", operation).c_str());
    return false;
  }
  std::string tag;
  return OpenFolderOnce(client, &tag) && ImapRun(client, tag, command);
}

bool MoveImpl(CMailClient& client, IMailInfo* info, IImap4Folder* folder) {
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3) return RefusePop3(client, "Move");
  if (IsHttp(protocol)) return client.FailNoBackEnd("Move");
  return CopyImpl(client, info, folder, "Move") && DeleteImpl(client, info, "Move");
}

bool ImapExpunge(CMailClient& client) {
  client.m_MailListValid = false;
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3 || IsHttp(protocol)) return true;
  return ImapRun(client, client.NextTag(), "EXPUNGE");
}

bool NoopImpl(CMailClient& client) {
  switch (client.Protocol()) {
    case kProtocolPop3:
      return Pop3Run(client, "NOOP\r\n");
    case kProtocolImap4:
      return ImapRun(client, client.NextTag(), "NOOP");
    default:
      return true;
  }
}

bool ResetImpl(CMailClient& client) {
  LONG protocol = client.Protocol();
  if (IsHttp(protocol)) return true;
  if (protocol == kProtocolPop3) {
    if (!Pop3Run(client, "RSET\r\n")) return false;
    for (const auto& info : client.m_MailInfoList) info->put_Deleted(VARIANT_FALSE);
    return true;
  }
  if (client.m_MailInfoList.empty()) return true;
  std::string tag;
  if (!OpenFolderOnce(client, &tag) || !ImapRun(client, tag, "STORE 1:* -FLAGS.SILENT (\\Deleted)")) return false;
  for (const auto& info : client.m_MailInfoList) {
    PutFlags(info.get(), RemoveImapFlag(FlagsOf(info.get()), "\\Deleted"));
    info->put_Deleted(VARIANT_FALSE);
  }
  return true;
}

}  // namespace qp::client
