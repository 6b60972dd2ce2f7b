/*
 * Lists and counts a mailbox's messages over POP3 or IMAP4 and packs message lists for the host.
 * POP3 joins two answers, LIST and UIDL, by message number; IMAP4 selects the current folder first
 * and then fetches directly or through a search. Parsed entries become MailInfo objects in the
 * session state, mailList for a listing and searchResults for a search. MailInfoArray and
 * MailInfoCollectionOf then turn such lists into an array and the array into a collection. A step
 * that fails returns false with the error already recorded on the session.
 */
#include "client/mail_listing.h"

#include "base/string_convert.h"
#include "client/imap_command_text.h"
#include "client/imap_listing.h"
#include "client/imap_search.h"
#include "client/get_mail_infos_param.h"
#include "client/imap_dialogue.h"
#include "client/pop3_listing.h"
#include "frame/companion.h"
#include "platform/net/winsock_errors.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

constexpr UINT kUtf8 = 65001;

// Owns a BSTR for the length of a property put: an in parameter stays the caller's to free.
// Copying is deleted because two owners would free the same string.
struct TempBstr {
  explicit TempBstr(const std::string& text) : value(StringToBstr(text.c_str(), kUtf8)) {}
  ~TempBstr() { SysFreeString(value); }
  TempBstr(const TempBstr&) = delete;
  TempBstr& operator=(const TempBstr&) = delete;
  BSTR value;
};

// Call it straight after the step that failed, since another system call in between could replace
// the last error it reads.
bool Fail(BackEndSession& session) {
  session.SetNativeError(sys::GetLastError());
  return false;
}

// Returns null with the error already recorded, so callers only have to return false. A creation
// that reports success but gives no object is recorded as E_NOINTERFACE.
frame::ComPtr<IMailInfo> NewMailInfo(BackEndSession& session) {
  frame::ComPtr<IMailInfo> info;
  HRESULT hr = frame::CreateCompanion(CLSID_MailInfo, IID_IMailInfo, info.put());
  if (!info) session.SetNativeError(static_cast<DWORD>(FAILED(hr) ? hr : E_NOINTERFACE), "MailInfo");
  return info;
}

// The body of a POP3 multi-line answer after its "+" status line; the bytes
// after its end go back to the reader.
bool ReadPop3MultiLine(BackEndSession& session, const char* command, std::string* body) {
  if (!session.SendCommand(command)) return false;
  Reply reply;
  if (!session.ReadReply(true, nullptr, &reply)) return false;
  if (reply.text.empty() || reply.text[0] != '+') {
    session.SetServerRefusal("-ERR", "Mail Server: " + reply.text);
    return false;
  }
  ReplyReader& reader = session.Reader();
  body->clear();
  size_t end;
  std::string chunk;
  size_t searched = 0;
  // The end is looked for before more is received, because the bytes already in hand may complete
  // the listing. The offset found lies just past the end mark: with end 120 and 150 bytes in hand,
  // 120 stay in body and 30 go back to the reader.
  while ((end = Pop3MultiLineEnd(*body, searched)) == std::string::npos) {
    // A server that never ends its listing is not held in memory for ever.
    if (body->size() > ReplyLimit()) {
      session.SetNativeError(net::WSAEMSGSIZE);
      return false;
    }
    // The end's five bytes may straddle the next chunk.
    searched = body->size() > 4 ? body->size() - 4 : 0;
    // The size bound is tested before each receive, so body can pass it by no more than the last
    // chunk.
    if (!reader.ReceiveChunk(&chunk)) return Fail(session);
    body->append(chunk);
  }
  if (end < body->size()) {
    // Back to the reader: the carried-over bytes are handed out first.
    std::string ignored;
    // The newline put in front satisfies this read at once, without waiting for the server, and
    // leaves the bytes behind it in the reader for the next reply.
    reader.ReadUntil("\n", &ignored, "\n" + body->substr(end));
    body->resize(end);
  }
  return true;
}

bool AppendFetched(BackEndSession& session, const std::vector<ImapFetchEntry>& entries, MailInfoList* target) {
  for (const ImapFetchEntry& entry : entries) {
    frame::ComPtr<IMailInfo> info = NewMailInfo(session);
    if (!info) return false;
    TempBstr uid(entry.uid), flags(entry.flags);
    info->put_UIDL(uid.value);
    info->put_IMAP4Flags(flags.value);
    info->put_Size(entry.size);
    // The position in the target list, counted from 1: an entry added to a list of 3 gets 4. The
    // UID set above is what names the message to the server.
    info->put_Index(static_cast<LONG>(target->size() + 1));
    info->put_Read(entry.read ? VARIANT_TRUE : VARIANT_FALSE);
    info->put_Deleted(entry.deleted ? VARIANT_TRUE : VARIANT_FALSE);
    target->push_back(std::move(info));
  }
  return true;
}

// Lists through a search: ImapUidSearch fills searchResults, and the entries are then moved to
// mailList. Earlier search results are therefore lost. A filter that gives no valid key is refused
// before a command is sent.
bool ImapListMailsFiltered(ImapDialogue& imap, const GetMailInfosSnapshot& filter) {
  std::string key;
  if (!BuildSearchKey(filter, &key)) {
    imap.Session().SetNativeError(kCommandTextRefused, "GetMailInfos [GetMailInfosParam]");
    return false;
  }
  if (!ImapUidSearch(imap, key)) return false;
  SessionState& state = imap.State();
  for (auto& info : state.searchResults) state.mailList.push_back(std::move(info));
  state.searchResults.clear();
  return true;
}

}  // namespace

bool Pop3ListMails(BackEndSession& session) {
  std::string body;
  if (!ReadPop3MultiLine(session, "LIST\r\n", &body)) return false;
  std::vector<Pop3ListEntry> list;
  if (!ParsePop3List(body, &list)) {
    session.SetServerRefusal("-ERR", "Mail Server: " + body);
    return false;
  }
  // Holds the same objects as those added to mailList, in step with list. The UIDL pass needs it
  // because mailList may already have had entries, which would shift the positions.
  MailInfoList added;
  for (const Pop3ListEntry& entry : list) {
    frame::ComPtr<IMailInfo> info = NewMailInfo(session);
    if (!info) return false;
    // The server's own number: RETR and DELE must name this message even
    // when earlier deletions left gaps.
    info->put_Index(entry.number);
    info->put_Size(entry.size);
    // LIST carries no read state, so each message is shown as read.
    info->put_Read(VARIANT_TRUE);
    session.State().mailList.push_back(info);
    added.push_back(std::move(info));
  }
  if (!ReadPop3MultiLine(session, "UIDL\r\n", &body)) return false;
  std::vector<Pop3UidlEntry> uidls;
  if (!ParsePop3Uidl(body, &uidls)) {
    session.SetServerRefusal("-ERR", "Mail Server: " + body);
    return false;
  }
  // Identifiers are matched by message number, not by line: if LIST names 1 and 3, the second
  // object gets the identifier of 3 wherever that line stands in the UIDL answer.
  Pop3UidlIndex byNumber = IndexUidls(uidls);
  for (size_t i = 0; i < added.size(); ++i) {
    TempBstr uidl(UidlForNumber(byNumber, list[i].number));
    added[i]->put_UIDL(uidl.value);
  }
  session.State().mailListValid = true;
  return true;
}

bool Pop3GetMailCount(BackEndSession& session, LONG* count) {
  *count = 0;
  if (!session.SendCommand("STAT\r\n")) return false;
  Reply reply;
  if (!session.ReadReply(true, nullptr, &reply)) return false;
  // An answer of "+OK 3 1200" gives 3. The count is set to 0 again on refusal because the parser
  // may already have written to it.
  if (reply.status.empty() || reply.status[0] != '+' || !ParsePop3StatCount(reply.text, count)) {
    *count = 0;
    return session.RefuseReply(reply);
  }
  return true;
}

// Selects the folder anew on each call, so the answer text, from which callers read the message
// count, is current. The text is written only on success.
bool ImapSelectCurrent(ImapDialogue& imap, std::string* text) {
  std::string command = "SELECT ";
  if (!AppendQuoted(imap.State().selectedFolderPath, &command)) {
    imap.Session().SetNativeError(kCommandTextRefused, "SelectedFolder");
    return false;
  }
  Reply reply;
  if (!imap.RunOk(command, &reply)) return false;
  *text = std::move(reply.text);
  return true;
}

bool ImapListMails(ImapDialogue& imap, const GetMailInfosSnapshot& filter) {
  SessionState& state = imap.State();
  std::string selected;
  if (!ImapSelectCurrent(imap, &selected)) return false;
  // In an empty folder 1:* names no message, and a server may answer such a FETCH with an error,
  // so an empty listing succeeds here without one.
  if (SelectShowsEmpty(selected)) return state.mailListValid = true;
  if (SnapshotNeedsSearch(filter)) return ImapListMailsFiltered(imap, filter);
  std::string command = "FETCH 1:* (UID RFC822.SIZE FLAGS)";
  const std::string* range = nullptr;
  // A sequence range wins when both range options are set: "1:50" gives FETCH 1:50, while the same
  // text as a UID range gives UID FETCH 1:50.
  if (filter.options & GetMailInfosSeqRange) {
    range = &filter.seqRange;
    command = "FETCH " + filter.seqRange + " (UID RFC822.SIZE FLAGS)";
  } else if (filter.options & GetMailInfosUIDRange) {
    range = &filter.uidRange;
    command = "UID FETCH " + filter.uidRange + " (UID RFC822.SIZE FLAGS)";
  }
  // The range goes into the command unquoted, so text that is not a sequence set must be stopped
  // before RunOk sends it.
  if (range && !IsImapSequenceSet(*range)) {
    imap.Session().SetNativeError(kCommandTextRefused, "GetMailInfos [GetMailInfosParam]");
    return false;
  }
  Reply reply;
  std::string tag;
  if (!imap.RunOk(command, &reply, &tag)) return false;
  std::vector<ImapFetchEntry> entries;
  ParseImapFetchLines(reply.Data(), tag, &entries);
  if (!AppendFetched(imap.Session(), entries, &state.mailList)) return false;
  return state.mailListValid = true;
}

bool ImapUidSearch(ImapDialogue& imap, const std::string& criteria) {
  SessionState& state = imap.State();
  // Cleared before the first check, so a refused or failed search does not leave the previous
  // results behind.
  state.searchResults.clear();
  if (!RequireCommandText(imap.Session(), criteria, "SearchMail [Condition]")) return false;
  std::string selected;
  if (!ImapSelectCurrent(imap, &selected)) return false;
  Reply reply;
  std::string tag;
  if (!imap.RunOk("UID SEARCH " + criteria, &reply, &tag)) return false;
  // The UIDs are parsed and split before the loop starts, which lets each round reuse reply and
  // tag. Without batches the search succeeds with an empty result.
  for (const std::string& batch : UidFetchBatches(ParseSearchUids(reply.Data(), tag))) {
    if (!imap.RunOk("UID FETCH " + batch + " (UID RFC822.SIZE FLAGS)", &reply, &tag)) return false;
    std::vector<ImapFetchEntry> entries;
    ParseImapFetchLines(reply.Data(), tag, &entries);
    if (!AppendFetched(imap.Session(), entries, &state.searchResults)) return false;
  }
  return true;
}

bool ImapGetMailCount(ImapDialogue& imap, LONG* count) {
  *count = 0;
  std::string selected;
  if (!ImapSelectCurrent(imap, &selected)) return false;
  *count = ParseExistsCount(selected);
  return true;
}

bool MailInfoArray(BackEndSession& session, const MailInfoList& list, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(list.size()));
  if (!array) {
    session.SetNativeError(static_cast<DWORD>(E_OUTOFMEMORY));
    return false;
  }
  VARIANT* items = nullptr;
  if (!list.empty()) {
    SafeArrayAccessData(array, reinterpret_cast<void**>(&items));
    for (size_t i = 0; i < list.size(); ++i) {
      items[i].vt = VT_DISPATCH;
      items[i].pdispVal = list[i].get();
      // The array needs a reference of its own for each slot, because destroying it releases every
      // object it holds. The list keeps its references.
      list[i]->AddRef();
    }
    SafeArrayUnaccessData(array);
  }
  // The old content of out is overwritten, not cleared, so the caller must pass an empty variant.
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
  return true;
}

bool MailInfoCollectionOf(BackEndSession& session, const VARIANT& array, IMailInfoCollection** out) {
  frame::ComPtr<IMailInfoCollection> collection;
  HRESULT hr = frame::CreateCompanion(CLSID_MailInfoCollection, IID_IMailInfoCollection, collection.put());
  if (!collection) {
    session.SetNativeError(static_cast<DWORD>(FAILED(hr) ? hr : E_NOINTERFACE), "MailInfoCollection");
    return false;
  }
  // With -1 the loop does not run, so a variant that is not an array of variants gives an empty
  // collection and still succeeds.
  LONG upper = -1;
  if (array.vt == (VT_ARRAY | VT_VARIANT) && array.parray && SUCCEEDED(SafeArrayGetUBound(array.parray, 1, &upper))) {
    VARIANT* items = nullptr;
    SafeArrayAccessData(array.parray, reinterpret_cast<void**>(&items));
    // Counts from 0, the lower bound MailInfoArray uses; an upper bound of 2 means three items.
    // Slots that hold no MailInfo are passed over.
    for (LONG i = 0; items && i <= upper; ++i) {
      if (items[i].vt != VT_DISPATCH || !items[i].pdispVal) continue;
      frame::ComPtr<IMailInfo> info;
      if (SUCCEEDED(items[i].pdispVal->QueryInterface(IID_IMailInfo, info.put_void()))) collection->Add(info.get());
    }
    SafeArrayUnaccessData(array.parray);
  }
  *out = collection.detach();
  return true;
}

}  // namespace qp::client
