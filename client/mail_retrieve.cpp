#include "client/mail_retrieve.h"

#include <algorithm>
#include <vector>

#include "base/format_string.h"
#include "base/string_convert.h"
#include "client/imap_listing.h"
#include "client/imap_retrieve.h"
#include "client/imap_search.h"
#include "client/mail_client.h"
#include "client/mail_listing.h"
#include "client/message_ops.h"
#include "client/pop3_retrieve.h"
#include "client/reply_status.h"
#include "frame/companion.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

constexpr DWORD kInvalidParameter = 87;
constexpr DWORD kInvalidData = 13;
constexpr DWORD kCancelled = 1223;
constexpr size_t kBatchSize = 20;

// Clears the data-stream mark however the download ends.
struct StreamMark {
  explicit StreamMark(CMailClient& c) : client(c) { client.m_ReceivingDataStream = true; }
  ~StreamMark() { client.m_ReceivingDataStream = false; }
  CMailClient& client;
};

bool Fail(CMailClient& client) {
  client.SetNativeError(sys::GetLastError());
  return false;
}

// Hands bytes read past the end of an answer back to the reader.
void PutBack(CMailClient& client, std::string_view bytes) {
  if (bytes.empty()) return;
  std::string ignored;
  client.m_Reader.ReadUntil("\n", &ignored, "\n" + std::string(bytes));
}

std::string Utf8Of(BSTR text) {
  std::string out = text ? BstrToString(text, 65001) : std::string();
  SysFreeString(text);
  return out;
}

// Progress and data events for bytes of a message; false on a cancel.
bool DataArrived(CMailClient& client, IMailInfo* info, bool headerOnly, std::string_view bytes, LONG total,
                 LONG* received) {
  if (bytes.empty()) return true;
  if (!headerOnly) {
    *received += static_cast<LONG>(bytes.size());
    if (client.ReceivingDataStreamCancelled(info, *received, std::max(total, *received))) {
      client.SetNativeError(kCancelled);
      return false;
    }
  }
  return !client.ReceiveResponseCancelled(bytes.data(), static_cast<LONG>(bytes.size()), true);
}

bool Pop3Retrieve(CMailClient& client, IMailInfo* info, bool headerOnly, std::string* data) {
  LONG index = 0, size = 0;
  info->get_Index(&index);
  info->get_Size(&size);
  if (!client.SendCommand(FormatString(headerOnly ? "TOP %d 0\r\n" : "RETR %d\r\n", static_cast<int>(index))))
    return false;
  StreamMark mark(client);
  Pop3RetrieveStream stream(size, headerOnly);
  Pop3RetrieveStream::Step step;
  LONG received = 0;
  std::string chunk;
  while (!stream.Ended()) {
    if (!client.m_Reader.ReceiveChunk(&chunk)) return Fail(client);
    stream.Feed(chunk, &step);
    if (step.statusCompleted) {
      std::string line(stream.StatusLine());
      if (client.ReceiveResponseCancelled(line.data(), static_cast<LONG>(line.size()), false)) return false;
      if (line[0] != '+') {
        PutBack(client, stream.TakeMessage());
        client.SetServerRefusal("-ERR", "Mail Server: " + line);
        return false;
      }
    }
    if (!DataArrived(client, info, headerOnly, step.data, size, &received)) return false;
  }
  client.RecordText(FormatString("[Data Stream %d]\r\n.\r\n", static_cast<int>(stream.DataLength())));
  if (client.ReceiveResponseCancelled(".\r\n", 3, false)) return false;
  PutBack(client, stream.Surplus());
  *data = stream.TakeMessage();
  return true;
}

// One UID: digits only, so a host's UIDL can never add to the command.
bool ImapUidOf(CMailClient& client, IMailInfo* info, const char* label, std::string* uid) {
  BSTR text = nullptr;
  info->get_UIDL(&text);
  *uid = Utf8Of(text);
  if (uid->empty() || !std::all_of(uid->begin(), uid->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    client.SetNativeError(kInvalidParameter, label);
    return false;
  }
  return ListedInSelectedFolder(client, info, label);
}

// Sends the UID FETCH and reads its answer up to the own tagged line.
// infoOf maps a response's UID (or its place) to the item for the events.
template <class InfoOf>
bool ImapFetchBodies(CMailClient& client, const std::string& tag, const std::string& uids, bool headerOnly,
                     InfoOf infoOf, ImapFetchReader* reader) {
  std::string command = tag + " UID FETCH " + uids + (headerOnly ? " (BODY.PEEK[HEADER])\r\n" : " (BODY.PEEK[])\r\n");
  if (!client.SendCommand(command)) return false;
  StreamMark mark(client);
  ImapFetchReader::Step step;
  LONG received = 0;
  size_t messages = 0;
  std::string chunk;
  while (!reader->Ended()) {
    if (!client.m_Reader.ReceiveChunk(&chunk)) return Fail(client);
    if (!reader->Feed(chunk, &step)) {
      client.SetNativeError(kInvalidData, "UID FETCH");
      return false;
    }
    for (const std::string& line : step.lines)
      if (client.ReceiveResponseCancelled(line.data(), static_cast<LONG>(line.size()), false)) return false;
    if (reader->Messages().size() != messages) {
      messages = reader->Messages().size();
      received = 0;
    }
    if (!step.data.empty()) {
      IMailInfo* info = infoOf(reader->Messages().back().uid, messages - 1);
      LONG total = static_cast<LONG>(reader->LiteralSize());
      if (!DataArrived(client, info, headerOnly, step.data, total, &received)) return false;
    }
  }
  PutBack(client, reader->Surplus());
  client.RecordText(reader->TaggedLine());
  return true;
}

bool SelectIfNeeded(CMailClient& client) {
  if (client.m_MailListValid || client.m_FolderSelected) return true;
  std::string selected;
  if (!ImapSelectCurrent(client, &selected)) return false;
  client.m_FolderSelected = true;
  return true;
}

bool ImapRetrieve(CMailClient& client, IMailInfo* info, bool headerOnly, const char* label, std::string* data) {
  std::string uid;
  if (!ImapUidOf(client, info, label, &uid) || !SelectIfNeeded(client)) return false;
  std::string tag = client.NextTag();
  ImapFetchReader reader(tag);
  if (!ImapFetchBodies(client, tag, uid, headerOnly, [&](const std::string&, size_t) { return info; }, &reader))
    return false;
  for (FetchedMessage& message : reader.Messages()) {
    if (message.uid == uid || message.uid.empty()) {
      client.RecordText(FormatString("[Data Stream %d]\r\n", static_cast<int>(message.bytes.size())));
      *data = std::move(message.bytes);
      return true;
    }
  }
  // No body came back: the message is gone, or the server refused.
  const std::string& tagged = reader.TaggedLine();
  std::string status = ReplyStatusWord(false, tag.c_str(), tagged);
  client.SetServerRefusal(status == "OK" ? "NO" : status.c_str(), "Mail Server: " + tagged);
  return false;
}

bool AppendMail(CMailClient& client, std::string bytes, bool unstuff, std::vector<frame::ComPtr<IMail>>* mails) {
  frame::ComPtr<IMail> mail;
  if (!MakeMail(client, std::move(bytes), unstuff, &mail)) return false;
  mails->push_back(std::move(mail));
  return true;
}

bool ImapFetchMails(CMailClient& client, bool headerOnly, std::vector<frame::ComPtr<IMail>>* mails) {
  const MailInfoList& list = client.m_MailInfoList;
  for (size_t first = 0; first < list.size(); first += kBatchSize) {
    size_t last = std::min(list.size(), first + kBatchSize);
    std::vector<std::string> uids;
    std::string set;
    for (size_t i = first; i < last; ++i) {
      uids.emplace_back();
      if (!ImapUidOf(client, list[i].get(), "FetchMails [UIDL]", &uids.back())) return false;
      set += (set.empty() ? "" : ",") + uids.back();
    }
    auto infoOf = [&](const std::string& uid, size_t place) -> IMailInfo* {
      for (size_t i = 0; i < uids.size(); ++i)
        if (uids[i] == uid) return list[first + i].get();
      return list[first + std::min(place, uids.size() - 1)].get();
    };
    std::string tag = client.NextTag();
    ImapFetchReader reader(tag);
    if (!ImapFetchBodies(client, tag, set, headerOnly, infoOf, &reader)) return false;
    // In listing order; a UID the server no longer has gets no Mail.
    for (const std::string& uid : uids) {
      for (FetchedMessage& message : reader.Messages()) {
        if (message.uid != uid) continue;
        if (!AppendMail(client, std::move(message.bytes), false, mails)) return false;
        message.uid.clear();
        break;
      }
    }
  }
  return true;
}

bool FetchOneByOne(CMailClient& client, bool headerOnly, std::vector<frame::ComPtr<IMail>>* mails) {
  bool pop3 = client.Protocol() == kProtocolPop3;
  MailInfoList list = client.m_MailInfoList;  // the events may not change what we walk
  for (const auto& info : list) {
    std::string data;
    if (!RetrieveMail(client, info.get(), headerOnly, "FetchMails", &data)) return false;
    if (!AppendMail(client, std::move(data), pop3 && client.m_RemoveDoubleDot, mails)) return false;
  }
  return true;
}

bool MailArray(CMailClient& client, const std::vector<frame::ComPtr<IMail>>& mails, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(mails.size()));
  if (!array) {
    client.SetNativeError(static_cast<DWORD>(E_OUTOFMEMORY));
    return false;
  }
  if (!mails.empty()) {
    VARIANT* items = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&items));
    for (size_t i = 0; i < mails.size(); ++i) {
      items[i].vt = VT_DISPATCH;
      items[i].pdispVal = mails[i].get();
      mails[i]->AddRef();
    }
    SafeArrayUnaccessData(array);
  }
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
  return true;
}

}  // namespace

bool RetrieveMail(CMailClient& client, IMailInfo* info, bool headerOnly, const char* operation, std::string* data) {
  switch (client.Protocol()) {
    case kProtocolPop3:
      return Pop3Retrieve(client, info, headerOnly, data);
    case kProtocolEws:
    case kProtocolWebDav:
    case kProtocolGraph:
      return client.FailNoBackEnd(operation);
    default:
      return ImapRetrieve(client, info, headerOnly, FormatString("%s [oInfo]", operation).c_str(), data);
  }
}

bool ByteArrayVariant(std::string_view bytes, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) return false;
  if (!bytes.empty()) {
    void* target = nullptr;
    SafeArrayAccessData(array, &target);
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(target));
    SafeArrayUnaccessData(array);
  }
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return true;
}

bool MakeMail(CMailClient& client, std::string bytes, bool unstuff, frame::ComPtr<IMail>* mail) {
  if (unstuff && HasStuffedDots(bytes)) bytes = UnstuffDots(bytes);
  HRESULT hr = frame::CreateCompanion(CLSID_Mail, IID_IMail, mail->put());
  if (!*mail) {
    client.SetNativeError(static_cast<DWORD>(FAILED(hr) ? hr : E_NOINTERFACE), "Mail");
    return false;
  }
  VARIANT data;
  VariantInit(&data);
  if (!ByteArrayVariant(bytes, &data)) {
    client.SetNativeError(static_cast<DWORD>(E_OUTOFMEMORY), "Mail.Load");
    return false;
  }
  hr = (*mail)->Load(data);
  VariantClear(&data);
  if (FAILED(hr)) {
    mail->Reset();
    client.SetNativeError(static_cast<DWORD>(hr), "Mail.Load");
    return false;
  }
  return true;
}

HRESULT FetchMails(CMailClient& client, bool headerOnly, VARIANT* out) {
  if (!LoadMailList(client)) return client.ReportLastError();
  std::vector<frame::ComPtr<IMail>> mails;
  bool ok;
  switch (client.Protocol()) {
    case kProtocolEws:
      ok = client.FailNoBackEnd("FetchMails");
      break;
    case kProtocolPop3:
    case kProtocolWebDav:
      ok = FetchOneByOne(client, headerOnly, &mails);
      break;
    default:
      ok = ImapFetchMails(client, headerOnly, &mails);
      break;
  }
  if (!ok || !MailArray(client, mails, out)) return client.ReportLastError();
  return S_OK;
}

bool GetMailImpl(CMailClient& client, IMailInfo* info, IMail** out) {
  std::string data;
  frame::ComPtr<IMail> mail;
  bool unstuff = client.Protocol() == kProtocolPop3 && client.m_RemoveDoubleDot;
  if (!RetrieveMail(client, info, false, "GetMail", &data) || !MakeMail(client, std::move(data), unstuff, &mail))
    return false;
  *out = mail.detach();
  return true;
}

bool GetMailHeaderImpl(CMailClient& client, IMailInfo* info, VARIANT* out) {
  std::string data;
  if (!RetrieveMail(client, info, true, "GetMailHeader", &data)) return false;
  if (ByteArrayVariant(data, out)) return true;
  client.SetNativeError(static_cast<DWORD>(E_OUTOFMEMORY), "GetMailHeader");
  return false;
}

}  // namespace qp::client
