/*
 * Sends message operations to a POP3 or IMAP4 server and mirrors accepted flag and deletion
 * changes in the message item. An IMAP4 change to one message checks its arguments and the item's
 * UID first, then selects the folder if needed, then sends one tagged command; the item is written
 * only after the tagged OK. POP3 operations need no folder and go out as complete lines. Both
 * families work on the shared session state: the IMAP4 side reads the selected path, the
 * folder-selected mark and the validity of the listing from it, and an expunge ends that validity.
 */
#include "client/message_ops.h"

#include <algorithm>

#include "base/format_string.h"
#include "base/string_convert.h"
#include "client/imap_command_text.h"
#include "client/imap_dialogue.h"
#include "client/mail_info.h"

namespace qp::client {
namespace {

constexpr UINT kUtf8 = 65001;
constexpr const char* kFlagTrim = "() \t";

// Frees the BSTR it is given, so a getter's result can be handed straight in but must not be used
// afterwards. A null BSTR gives an empty string, and SysFreeString accepts null.
std::string TakeUtf8(BSTR text) {
  std::string out = text ? BstrToString(text, kUtf8) : std::string();
  SysFreeString(text);
  return out;
}

// Folds ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97), while the bytes of
// multi-byte UTF-8 characters stay as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal walks b for the full length of a.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  // Written as a sum because text.size() - word.size() would wrap around for a word longer than
  // the text. An empty word matches at once.
  for (size_t i = 0; i + word.size() <= text.size(); ++i)
    if (EqualsNoCase(text.substr(i, word.size()), word)) return true;
  return false;
}

// The UID of an IMAP4 item: digits only, so no host value adds to a command.
// An item listed in another folder than the selected one is refused: its
// UID would name a different message here.
bool ImapUidOf(BackEndSession& session, IMailInfo* info, const char* operation, std::string* uid) {
  BSTR text = nullptr;
  info->get_UIDL(&text);
  *uid = TakeUtf8(text);
  // all_of is true for an empty string, so emptiness needs its own test.
  if (uid->empty() || !std::all_of(uid->begin(), uid->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    session.SetNativeError(kCommandTextRefused, FormatString("%s [oInfo]", operation).c_str());
    return false;
  }
  return ListedInSelectedFolder(session, info, FormatString("%s [oInfo]", operation).c_str());
}

// "<tag> <command>\r\n" sent as a command; tagged "OK" required.
bool ImapRun(ImapDialogue& imap, const std::string& tag, const std::string& command) {
  Reply reply;
  return imap.RunOk(tag, command, &reply);
}

// A tag is taken whether or not the SELECT goes out, then the operation's
// own tag: the tags of consecutive operations advance by two.
bool OpenFolderOnce(ImapDialogue& imap, std::string* tag) {
  SessionState& state = imap.State();
  *tag = imap.NextTag();
  // Either a valid listing or an earlier SELECT counts as an open folder, so SELECT goes out only
  // when both are false.
  if (!state.mailListValid && !state.folderSelected) {
    std::string command = "SELECT ";
    if (!AppendQuoted(state.selectedFolderPath, &command)) {
      imap.Session().SetNativeError(kCommandTextRefused, "SelectedFolder");
      return false;
    }
    if (!ImapRun(imap, *tag, command)) return false;
    // Set only after the tagged OK, so that after a refused SELECT the next operation tries again.
    state.folderSelected = true;
  }
  *tag = imap.NextTag();
  return true;
}

// SELECT when needed, then "<tag> UID STORE <uid> <change>".
bool ImapStore(ImapDialogue& imap, const std::string& uid, const std::string& change) {
  std::string tag;
  return OpenFolderOnce(imap, &tag) && ImapRun(imap, tag, "UID STORE " + uid + " " + change);
}

std::string FlagsOf(IMailInfo* info) {
  BSTR text = nullptr;
  info->get_IMAP4Flags(&text);
  return TakeUtf8(text);
}

void PutFlags(IMailInfo* info, const std::string& flags) {
  BSTR text = StringToBstr(flags.c_str(), kUtf8);
  info->put_IMAP4Flags(text);
  // A COM input string stays the caller's property, so it is freed here after the call.
  SysFreeString(text);
}

// One POP3 line command; a status beginning with "+" required.
bool Pop3Run(BackEndSession& session, const std::string& command) {
  // The text is sent as it stands: callers supply the CRLF, unlike those of ImapRun.
  if (!session.SendCommand(command)) return false;
  Reply reply;
  if (!session.ReadReply(true, nullptr, &reply)) return false;
  if (reply.text.empty() || reply.text[0] != '+') {
    session.SetServerRefusal(reply.status.empty() ? "-ERR" : reply.status.c_str(), "Mail Server: " + reply.text);
    return false;
  }
  return true;
}

bool Stamp(const SessionState& state, IMailInfo* info) {
  auto* listed = dynamic_cast<CMailInfo*>(info);
  // A folder already recorded is kept; overwriting it would let an old item pass the folder check
  // and its UID hit another message.
  if (listed && listed->SourceFolder().empty()) listed->SetSourceFolder(state.selectedFolderPath);
  return true;
}

}  // namespace

bool ListedInSelectedFolder(BackEndSession& session, IMailInfo* info, const char* label) {
  auto* listed = dynamic_cast<CMailInfo*>(info);
  const std::string& selected = session.State().selectedFolderPath;
  // An item of another class, or one without a recorded folder, offers nothing to compare and
  // passes. Only a known folder that differs is refused, and the comparison is exact, case
  // included.
  if (!listed || listed->SourceFolder().empty() || listed->SourceFolder() == selected) return true;
  session.SetNativeError(kCommandTextRefused,
                        FormatString("%s: the message was listed in the folder \"%s\", not in the selected "
                                     "folder \"%s\"",
                                     label, listed->SourceFolder().c_str(), selected.c_str())
                            .c_str());
  return false;
}

std::string TrimSet(std::string_view text, std::string_view set) {
  size_t first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(set);
  return std::string(text.substr(first, last - first + 1));
}

// Strips the parentheses, appends the word unless the text already contains it, and puts new ones
// around the result: "(\Seen)" with "\Deleted" goes through "\Seen \Deleted" to "(\Seen
// \Deleted)".
std::string AddImapFlag(std::string_view flags, std::string_view word) {
  std::string text = TrimSet(flags, kFlagTrim);
  if (!ContainsNoCase(text, word)) text += " " + std::string(word);
  // The second trim removes the leading blank that the append leaves when the flags were empty.
  return "(" + TrimSet(text, kFlagTrim) + ")";
}

std::string RemoveImapFlag(std::string_view flags, std::string_view word) {
  std::string result(flags);
  if (word.empty()) return result;
  char first = word[0], lower = Lower(word[0]);
  // The bound is a sum, so an empty flags text ends the loop at once instead of wrapping around.
  for (size_t i = 0; i + 1 < flags.size(); ++i) {
    if (flags[i] != first && flags[i] != lower) continue;
    if (i + word.size() > flags.size() || !EqualsNoCase(flags.substr(i, word.size()), word)) continue;
    // The blank before the word goes and the one after it stays, so the neighbours keep one
    // separator. For "(\Seen \Deleted)" the match is at 7: "(\Seen" and ")" join to "(\Seen)".
    std::string joined = TrimSet(flags.substr(0, i), " \r\n\t") + std::string(flags.substr(i + word.size()));
    // Each match rebuilds the result from the original flags, so a later match replaces an earlier
    // one rather than adding to it.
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
    // Two blanks in a row give end == start, a gap that is skipped instead of being tested as a
    // word. An empty text passes as a list without flags.
    if (end > start && !IsImapAtom(word)) return false;
    start = end + 1;
  }
  return true;
}

void StampSourceFolder(const SessionState& state, const VARIANT& array) {
  if (array.vt != (VT_ARRAY | VT_VARIANT) || !array.parray) return;
  // Stays -1 if the bound cannot be read, and the loop below then does nothing.
  LONG upper = -1;
  SafeArrayGetUBound(array.parray, 1, &upper);
  VARIANT* items = nullptr;
  // Locks the array for direct access; from here on each path has to reach SafeArrayUnaccessData.
  if (FAILED(SafeArrayAccessData(array.parray, reinterpret_cast<void**>(&items)))) return;
  for (LONG i = 0; i <= upper; ++i) {
    if (items[i].vt != VT_DISPATCH || !items[i].pdispVal) continue;
    IMailInfo* info = nullptr;
    // QueryInterface adds a reference of its own, released after the stamp; the array keeps its
    // own.
    if (SUCCEEDED(items[i].pdispVal->QueryInterface(IID_IMailInfo, reinterpret_cast<void**>(&info)))) {
      Stamp(state, info);
      info->Release();
    }
  }
  SafeArrayUnaccessData(array.parray);
}

void StampSourceFolder(const SessionState& state) {
  for (const auto& info : state.mailList) Stamp(state, info.get());
}

bool ReadStateIs(IMailInfo* info, VARIANT_BOOL read) {
  VARIANT_BOOL current = VARIANT_FALSE;
  info->get_Read(&current);
  // VARIANT_TRUE is -1, so another non-zero value in the item is folded to it before the
  // comparison.
  return (current ? VARIANT_TRUE : VARIANT_FALSE) == read;
}

bool ImapChangeMailFlags(ImapDialogue& imap, IMailInfo* info, BSTR flags) {
  BackEndSession& session = imap.Session();
  std::string text, uid;
  if (!RequireCommandBstr(session, flags, "ChangeMailFlags [Flags]", &text)) return false;
  // The caller may pass the list with or without parentheses; the command below adds its own pair.
  text = TrimSet(text, kFlagTrim);
  if (!IsFlagList(text)) {
    session.SetNativeError(kCommandTextRefused, "ChangeMailFlags [Flags]");
    return false;
  }
  if (!ImapUidOf(session, info, "ChangeMailFlags", &uid)) return false;
  // FLAGS without a sign replaces the whole set on the server, so an empty list clears it. SILENT
  // asks the server not to send the new flags back, which is why the item is updated here.
  if (!ImapStore(imap, uid, "FLAGS.SILENT (" + text + ")")) return false;
  PutFlags(info, text);
  return true;
}

bool Pop3Delete(BackEndSession& session, IMailInfo* info) {
  // The server's message number of the listing, never a position.
  LONG number = 0;
  info->get_Index(&number);
  if (!Pop3Run(session, FormatString("DELE %d\r\n", static_cast<int>(number)))) return false;
  // DELE only marks the message until the session ends with QUIT, and Pop3Reset can still take the
  // mark back.
  info->put_Deleted(VARIANT_TRUE);
  return true;
}

// Only sets the \Deleted flag; the message stays in the folder until an expunge. The operation
// name goes into the error text, so a failure inside ImapMove is reported as "Move".
bool ImapDelete(ImapDialogue& imap, IMailInfo* info, const char* operation) {
  std::string uid;
  if (!ImapUidOf(imap.Session(), info, operation, &uid) || !ImapStore(imap, uid, "+FLAGS.SILENT (\\Deleted)"))
    return false;
  PutFlags(info, AddImapFlag(FlagsOf(info), "\\Deleted"));
  info->put_Deleted(VARIANT_TRUE);
  return true;
}

bool ImapUndelete(ImapDialogue& imap, IMailInfo* info) {
  VARIANT_BOOL deleted = VARIANT_FALSE;
  info->get_Deleted(&deleted);
  // An item not marked as deleted succeeds without a command and without using up a tag.
  if (!deleted) return true;
  std::string uid;
  if (!ImapUidOf(imap.Session(), info, "Undelete", &uid) || !ImapStore(imap, uid, "-FLAGS.SILENT (\\Deleted)"))
    return false;
  PutFlags(info, RemoveImapFlag(FlagsOf(info), "\\Deleted"));
  info->put_Deleted(VARIANT_FALSE);
  return true;
}

bool ImapMarkAsRead(ImapDialogue& imap, IMailInfo* info, VARIANT_BOOL read) {
  if (ReadStateIs(info, read)) return true;
  bool seen = read == VARIANT_TRUE;
  std::string uid;
  if (!ImapUidOf(imap.Session(), info, "MarkAsRead", &uid) ||
      !ImapStore(imap, uid, seen ? "+FLAGS.SILENT (\\Seen)" : "-FLAGS.SILENT (\\Seen)"))
    return false;
  // The flags follow what was sent: only VARIANT_TRUE adds \Seen.
  std::string flags = FlagsOf(info);
  PutFlags(info, seen ? AddImapFlag(flags, "\\Seen") : RemoveImapFlag(flags, "\\Seen"));
  info->put_Read(read);
  return true;
}

bool ImapCopy(ImapDialogue& imap, IMailInfo* info, IImap4Folder* folder, const char* operation) {
  BackEndSession& session = imap.Session();
  BSTR path = nullptr;
  folder->get_ServerPath(&path);
  std::string target = TakeUtf8(path), command = "UID COPY ", uid;
  if (!ImapUidOf(session, info, operation, &uid)) return false;
  command += uid + " ";
  // Target and UID are both checked before the folder is opened, so a refused argument sends
  // nothing and takes no tag.
  if (target.empty() || !AppendQuoted(target, &command)) {
    session.SetNativeError(kCommandTextRefused, FormatString("%s [oFolder]", operation).c_str());
    return false;
  }
  std::string tag;
  return OpenFolderOnce(imap, &tag) && ImapRun(imap, tag, command);
}

// The copy must succeed before the original is marked, or a failed copy could lose the message. If
// the marking fails, the copy remains in the target folder.
bool ImapMove(ImapDialogue& imap, IMailInfo* info, IImap4Folder* folder) {
  return ImapCopy(imap, info, folder, "Move") && ImapDelete(imap, info, "Move");
}

bool ImapExpunge(ImapDialogue& imap) {
  // Cleared before the command goes out, so the listing counts as outdated even when the reply is
  // lost: an expunge renumbers the messages left.
  imap.State().mailListValid = false;
  return ImapRun(imap, imap.NextTag(), "EXPUNGE");
}

bool Pop3Noop(BackEndSession& session) { return Pop3Run(session, "NOOP\r\n"); }

bool ImapNoop(ImapDialogue& imap) { return ImapRun(imap, imap.NextTag(), "NOOP"); }

bool Pop3Reset(BackEndSession& session) {
  if (!Pop3Run(session, "RSET\r\n")) return false;
  // RSET drops all deletion marks on the server, so the whole list is cleared, but only after the
  // positive reply.
  for (const auto& info : session.State().mailList) info->put_Deleted(VARIANT_FALSE);
  return true;
}

bool ImapReset(ImapDialogue& imap) {
  const MailInfoList& list = imap.State().mailList;
  if (list.empty()) return true;
  std::string tag;
  // Plain STORE takes sequence numbers, and 1:* covers every message of the folder, so one command
  // replaces one per item.
  if (!OpenFolderOnce(imap, &tag) || !ImapRun(imap, tag, "STORE 1:* -FLAGS.SILENT (\\Deleted)")) return false;
  for (const auto& info : list) {
    PutFlags(info.get(), RemoveImapFlag(FlagsOf(info.get()), "\\Deleted"));
    info->put_Deleted(VARIANT_FALSE);
  }
  return true;
}

}  // namespace qp::client
