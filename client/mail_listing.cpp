#include "client/mail_listing.h"

#include "base/string_convert.h"
#include "client/get_mail_infos_param.h"
#include "client/imap_command_text.h"
#include "client/imap_listing.h"
#include "client/imap_search.h"
#include "client/mail_client.h"
#include "client/pop3_listing.h"
#include "frame/companion.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

constexpr UINT kUtf8 = 65001;

struct TempBstr {
  explicit TempBstr(const std::string& text) : value(StringToBstr(text.c_str(), kUtf8)) {}
  ~TempBstr() { SysFreeString(value); }
  TempBstr(const TempBstr&) = delete;
  TempBstr& operator=(const TempBstr&) = delete;
  BSTR value;
};

std::string TakeBstr(BSTR text) {
  std::string out = text ? BstrToString(text, kUtf8) : std::string();
  SysFreeString(text);
  return out;
}

bool Fail(CMailClient& client) {
  client.SetNativeError(sys::GetLastError());
  return false;
}

frame::ComPtr<IMailInfo> NewMailInfo(CMailClient& client) {
  frame::ComPtr<IMailInfo> info;
  HRESULT hr = frame::CreateCompanion(CLSID_MailInfo, IID_IMailInfo, info.put());
  if (!info) client.SetNativeError(static_cast<DWORD>(FAILED(hr) ? hr : E_NOINTERFACE), "MailInfo");
  return info;
}

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return i == a.size() && !b[i];
}

// Sends "<tag> <command>\r\n" and reads up to the tag; "OK" required.
bool ImapRun(CMailClient& client, const std::string& command, Reply* reply, std::string* tagOut = nullptr) {
  std::string tag = client.NextTag();
  if (tagOut) *tagOut = tag;
  if (!client.SendCommand(tag + " " + command + "\r\n")) return false;
  if (!client.ReadReply(tag.c_str(), reply)) return false;
  if (!EqualsNoCase(reply->status, "OK")) return client.RefuseReply(*reply);
  return true;
}

// The body of a POP3 multi-line answer after its "+" status line; the bytes
// after its end go back to the reader.
bool ReadPop3MultiLine(CMailClient& client, const char* command, std::string* body) {
  if (!client.SendCommand(command)) return false;
  Reply reply;
  if (!client.ReadReply(nullptr, &reply)) return false;
  if (reply.text.empty() || reply.text[0] != '+') {
    client.SetServerRefusal("-ERR", "Mail Server: " + reply.text);
    return false;
  }
  ReplyReader& reader = client.m_Reader;
  body->clear();
  size_t end;
  std::string chunk;
  while ((end = Pop3MultiLineEnd(*body)) == std::string::npos) {
    if (!reader.ReceiveChunk(&chunk)) return Fail(client);
    body->append(chunk);
  }
  if (end < body->size()) {
    // Back to the reader: the carried-over bytes are handed out first.
    std::string ignored;
    reader.ReadUntil("\n", &ignored, "\n" + body->substr(end));
    body->resize(end);
  }
  return true;
}

bool AppendFetched(CMailClient& client, const std::vector<ImapFetchEntry>& entries, MailInfoList* target) {
  for (const ImapFetchEntry& entry : entries) {
    frame::ComPtr<IMailInfo> info = NewMailInfo(client);
    if (!info) return false;
    TempBstr uid(entry.uid), flags(entry.flags);
    info->put_UIDL(uid.value);
    info->put_IMAP4Flags(flags.value);
    info->put_Size(entry.size);
    info->put_Index(static_cast<LONG>(target->size() + 1));
    info->put_Read(entry.read ? VARIANT_TRUE : VARIANT_FALSE);
    info->put_Deleted(entry.deleted ? VARIANT_TRUE : VARIANT_FALSE);
    target->push_back(std::move(info));
  }
  return true;
}

bool ImapListMailsFiltered(CMailClient& client, const GetMailInfosSnapshot& filter) {
  std::string key;
  if (!BuildSearchKey(filter, &key)) {
    client.SetNativeError(kCommandTextRefused, "GetMailInfos [GetMailInfosParam]");
    return false;
  }
  if (!ImapUidSearch(client, key)) return false;
  for (auto& info : client.m_SearchResults) client.m_MailInfoList.push_back(std::move(info));
  client.ClearSearchResults();
  return true;
}

}  // namespace

void SnapshotGetMailInfosParam(CMailClient& client, GetMailInfosSnapshot* f) {
  *f = GetMailInfosSnapshot();
  frame::ComPtr<IGetMailInfosParamType> param;
  if (FAILED(client.get_GetMailInfosParam(param.put())) || !param) return;
  BSTR text = nullptr;
  param->get_GetMailInfosOptions(&f->options);
  struct {
    HRESULT (STDMETHODCALLTYPE IGetMailInfosParamType::*get)(BSTR*);
    std::string* field;
  } texts[] = {
      {&IGetMailInfosParamType::get_SenderContains, &f->sender},
      {&IGetMailInfosParamType::get_ToContains, &f->to},
      {&IGetMailInfosParamType::get_CcContains, &f->cc},
      {&IGetMailInfosParamType::get_ToOrCcContains, &f->toOrCc},
      {&IGetMailInfosParamType::get_SubjectContains, &f->subject},
      {&IGetMailInfosParamType::get_BodyContains, &f->body},
      {&IGetMailInfosParamType::get_SubjectOrBodyContains, &f->subjectOrBody},
      {&IGetMailInfosParamType::get_HeaderContains, &f->header},
      {&IGetMailInfosParamType::get_UIDRange, &f->uidRange},
      {&IGetMailInfosParamType::get_SeqRange, &f->seqRange},
  };
  for (auto& t : texts) {
    text = nullptr;
    if (SUCCEEDED((param.get()->*t.get)(&text))) *t.field = TakeBstr(text);
  }
  param->get_DateRangeSINCE(&f->since);
  param->get_DateRangeBEFORE(&f->before);
  param->get_ValueChanged(&f->valueChanged);
  if (f->valueChanged == VARIANT_TRUE) param->put_ValueChanged(VARIANT_FALSE);
}

bool LoadMailList(CMailClient& client) {
  GetMailInfosSnapshot filter;
  SnapshotGetMailInfosParam(client, &filter);
  if (filter.valueChanged == VARIANT_TRUE) client.m_MailListValid = false;
  if (client.m_MailListValid) return true;
  client.ClearMailList();
  bool ok;
  switch (client.Protocol()) {
    case kProtocolPop3:
      ok = Pop3ListMails(client);
      break;
    case kProtocolEws:
    case kProtocolWebDav:
    case kProtocolGraph:
      ok = client.FailNoBackEnd("GetMailInfos");
      break;
    default:
      ok = ImapListMails(client, filter);
      break;
  }
  client.m_MailListValid = ok;
  return ok;
}

bool Pop3ListMails(CMailClient& client) {
  std::string body;
  if (!ReadPop3MultiLine(client, "LIST\r\n", &body)) return false;
  std::vector<Pop3ListEntry> list;
  if (!ParsePop3List(body, &list)) {
    client.SetServerRefusal("-ERR", "Mail Server: " + body);
    return false;
  }
  MailInfoList added;
  for (const Pop3ListEntry& entry : list) {
    frame::ComPtr<IMailInfo> info = NewMailInfo(client);
    if (!info) return false;
    // The server's own number: RETR and DELE must name this message even
    // when earlier deletions left gaps.
    info->put_Index(entry.number);
    info->put_Size(entry.size);
    info->put_Read(VARIANT_TRUE);
    client.m_MailInfoList.push_back(info);
    added.push_back(std::move(info));
  }
  if (!ReadPop3MultiLine(client, "UIDL\r\n", &body)) return false;
  std::vector<Pop3UidlEntry> uidls;
  if (!ParsePop3Uidl(body, &uidls)) {
    client.SetServerRefusal("-ERR", "Mail Server: " + body);
    return false;
  }
  for (size_t i = 0; i < added.size(); ++i) {
    TempBstr uidl(UidlForNumber(uidls, list[i].number));
    added[i]->put_UIDL(uidl.value);
  }
  client.m_MailListValid = true;
  return true;
}

bool Pop3GetMailCount(CMailClient& client, LONG* count) {
  *count = 0;
  if (!client.SendCommand("STAT\r\n")) return false;
  Reply reply;
  if (!client.ReadReply(nullptr, &reply)) return false;
  if (reply.status.empty() || reply.status[0] != '+' || !ParsePop3StatCount(reply.text, count)) {
    *count = 0;
    return client.RefuseReply(reply);
  }
  return true;
}

bool ImapSelectCurrent(CMailClient& client, std::string* text) {
  std::string command = "SELECT ";
  if (!AppendQuoted(client.m_SelectedFolderPath, &command)) {
    client.SetNativeError(kCommandTextRefused, "SelectedFolder");
    return false;
  }
  Reply reply;
  if (!ImapRun(client, command, &reply)) return false;
  *text = std::move(reply.text);
  return true;
}

bool ImapListMails(CMailClient& client, const GetMailInfosSnapshot& filter) {
  std::string selected;
  if (!ImapSelectCurrent(client, &selected)) return false;
  if (SelectShowsEmpty(selected)) return client.m_MailListValid = true;
  if (SnapshotNeedsSearch(filter)) return ImapListMailsFiltered(client, filter);
  std::string command = "FETCH 1:* (UID RFC822.SIZE FLAGS)";
  const std::string* range = nullptr;
  if (filter.options & GetMailInfosSeqRange) {
    range = &filter.seqRange;
    command = "FETCH " + filter.seqRange + " (UID RFC822.SIZE FLAGS)";
  } else if (filter.options & GetMailInfosUIDRange) {
    range = &filter.uidRange;
    command = "UID FETCH " + filter.uidRange + " (UID RFC822.SIZE FLAGS)";
  }
  if (range && !IsImapSequenceSet(*range)) {
    client.SetNativeError(kCommandTextRefused, "GetMailInfos [GetMailInfosParam]");
    return false;
  }
  Reply reply;
  std::string tag;
  if (!ImapRun(client, command, &reply, &tag)) return false;
  std::vector<ImapFetchEntry> entries;
  ParseImapFetchLines(reply.Data(), tag, &entries);
  if (!AppendFetched(client, entries, &client.m_MailInfoList)) return false;
  return client.m_MailListValid = true;
}

bool ImapUidSearch(CMailClient& client, const std::string& criteria) {
  client.ClearSearchResults();
  LONG protocol = client.Protocol();
  if (protocol == kProtocolPop3 || protocol == kProtocolEws || protocol == kProtocolWebDav ||
      protocol == kProtocolGraph) {
    bool pop3 = protocol == kProtocolPop3;
    client.m_ServerCode = pop3 ? "-ERR" : "500";
    client.m_LastErrorDescription =
        pop3 ? "Mail Server: -ERR POP3 protocol doesn't support the operation(SearchMail)!\r\n"
             : "Mail Server: 500 Ms Graph API, Exchange Web Service or WebDAV doesn't support the "
               "operation(SearchMail)!\r\n";
    client.m_NativeErrorCode = 0x80020009u;
    client.RecordText(client.m_LastErrorDescription);
    return false;
  }
  if (!RequireCommandText(client, criteria, "SearchMail [Condition]")) return false;
  std::string selected;
  if (!ImapSelectCurrent(client, &selected)) return false;
  Reply reply;
  std::string tag;
  if (!ImapRun(client, "UID SEARCH " + criteria, &reply, &tag)) return false;
  for (const std::string& batch : UidFetchBatches(ParseSearchUids(reply.Data(), tag))) {
    if (!ImapRun(client, "UID FETCH " + batch + " (UID RFC822.SIZE FLAGS)", &reply, &tag)) return false;
    std::vector<ImapFetchEntry> entries;
    ParseImapFetchLines(reply.Data(), tag, &entries);
    if (!AppendFetched(client, entries, &client.m_SearchResults)) return false;
  }
  return true;
}

bool ImapGetMailCount(CMailClient& client, LONG* count) {
  *count = 0;
  std::string selected;
  if (!ImapSelectCurrent(client, &selected)) return false;
  *count = ParseExistsCount(selected);
  return true;
}

bool GetMailInfosImpl(CMailClient& client, VARIANT* out) {
  return LoadMailList(client) && MailInfoArray(client, client.m_MailInfoList, out);
}

bool GetMailCountImpl(CMailClient& client, LONG* count) {
  *count = 0;
  switch (client.Protocol()) {
    case kProtocolPop3:
      return Pop3GetMailCount(client, count);
    case kProtocolEws:
    case kProtocolWebDav:
    case kProtocolGraph:
      return client.FailNoBackEnd("GetMailCount");
    default:
      return ImapGetMailCount(client, count);
  }
}

bool SearchMailImpl(CMailClient& client, BSTR condition, VARIANT* out) {
  std::string criteria;
  if (!BstrCommandText(condition, &criteria)) {
    client.SetNativeError(kCommandTextRefused, "SearchMail [Condition]");
    return false;
  }
  bool ok = ImapUidSearch(client, criteria) && MailInfoArray(client, client.m_SearchResults, out);
  client.ClearSearchResults();
  return ok;
}

bool MailInfoArray(CMailClient& client, const MailInfoList& list, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(list.size()));
  if (!array) {
    client.SetNativeError(static_cast<DWORD>(E_OUTOFMEMORY));
    return false;
  }
  VARIANT* items = nullptr;
  if (!list.empty()) {
    SafeArrayAccessData(array, reinterpret_cast<void**>(&items));
    for (size_t i = 0; i < list.size(); ++i) {
      items[i].vt = VT_DISPATCH;
      items[i].pdispVal = list[i].get();
      list[i]->AddRef();
    }
    SafeArrayUnaccessData(array);
  }
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
  return true;
}

bool MailInfoCollectionOf(CMailClient& client, const VARIANT& array, IMailInfoCollection** out) {
  frame::ComPtr<IMailInfoCollection> collection;
  HRESULT hr = frame::CreateCompanion(CLSID_MailInfoCollection, IID_IMailInfoCollection, collection.put());
  if (!collection) {
    client.SetNativeError(static_cast<DWORD>(FAILED(hr) ? hr : E_NOINTERFACE), "MailInfoCollection");
    return false;
  }
  LONG upper = -1;
  if (array.vt == (VT_ARRAY | VT_VARIANT) && array.parray && SUCCEEDED(SafeArrayGetUBound(array.parray, 1, &upper))) {
    VARIANT* items = nullptr;
    SafeArrayAccessData(array.parray, reinterpret_cast<void**>(&items));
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
