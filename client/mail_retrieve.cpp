#include "client/mail_retrieve.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_variant.h"
#include "base/format_string.h"
#include "base/string_convert.h"
#include "client/imap_listing.h"
#include "client/imap_retrieve.h"
#include "client/imap_search.h"
#include "client/imap_dialogue.h"
#include "client/mail_back_end.h"
#include "client/mail_listing.h"
#include "client/message_ops.h"
#include "client/pop3_retrieve.h"
#include "client/reply_status.h"
#include "client/transport.h"
#include "frame/companion.h"
#include "message/mail_block_load.h"
#include "platform/core/win_errors.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

constexpr DWORD kCancelled = 1223;
constexpr size_t kBatchSize = 20;
// The most one receive of message data takes at once.
constexpr size_t kReceiveBlock = 1024 * 1024;

// Clears the data-stream mark however the download ends.
struct StreamMark {
  explicit StreamMark(BackEndSession& c) : session(c) { session.SetReceivingDataStream(true); }
  ~StreamMark() { session.SetReceivingDataStream(false); }
  BackEndSession& session;
};

bool Fail(BackEndSession& session) {
  session.SetNativeError(sys::GetLastError());
  return false;
}

// Hands bytes read past the end of an answer back to the reader.
void PutBack(BackEndSession& session, std::string_view bytes) {
  if (bytes.empty()) return;
  std::string ignored;
  session.Reader().ReadUntil("\n", &ignored, "\n" + std::string(bytes));
}

std::string Utf8Of(BSTR text) {
  std::string out = text ? BstrToString(text, 65001) : std::string();
  SysFreeString(text);
  return out;
}

// Progress and data events for one piece of a message; false on a cancel.
bool PieceArrived(BackEndSession& session, IMailInfo* info, bool headerOnly, std::string_view bytes, LONG total,
                  DownloadProgress* progress) {
  if (!headerOnly) {
    progress->Add(bytes.size());
    if (session.ReceivingDataStreamCancelled(info, progress->Received(), progress->Total(total))) {
      session.SetNativeError(kCancelled);
      return false;
    }
  }
  return !session.ReceiveResponseCancelled(bytes.data(), static_cast<LONG>(bytes.size()), true);
}

// The events for bytes of a message. A block read at once is announced in
// pieces of one plain receive, so a host sees the events it saw when every
// receive took at most that much.
bool DataArrived(BackEndSession& session, IMailInfo* info, bool headerOnly, std::string_view bytes, LONG total,
                 DownloadProgress* progress) {
  for (size_t at = 0; at < bytes.size(); at += Transport::kReceiveBuffer)
    if (!PieceArrived(session, info, headerOnly, bytes.substr(at, Transport::kReceiveBuffer), total, progress))
      return false;
  return true;
}

// The next bytes of a fetch answer: a message literal's straight into its
// block, anything else as a chunk fed to the reader.
bool ReceiveFetchStep(BackEndSession& session, ImapFetchReader* reader, std::string* chunk,
                      ImapFetchReader::Step* step) {
  char* at = nullptr;
  if (size_t room = reader->LiteralWindow(kReceiveBlock, &at)) {
    size_t count = session.Reader().ReceiveInto(at, room);
    if (count == 0) return Fail(session);
    reader->LiteralReceived(count, step);
    return true;
  }
  if (!session.Reader().ReceiveChunk(chunk)) return Fail(session);
  if (reader->Feed(*chunk, step)) return true;
  session.SetNativeError(reader->FaultCode(), "UID FETCH");
  return false;
}

}  // namespace

bool Pop3Retrieve(BackEndSession& session, IMailInfo* info, bool headerOnly, std::string* data) {
  LONG index = 0, size = 0;
  info->get_Index(&index);
  info->get_Size(&size);
  if (!session.SendCommand(FormatString(headerOnly ? "TOP %d 0\r\n" : "RETR %d\r\n", static_cast<int>(index))))
    return false;
  StreamMark mark(session);
  Pop3RetrieveStream stream(size, headerOnly);
  Pop3RetrieveStream::Step step;
  DownloadProgress progress;
  // Received in large blocks: a message of megabytes takes a few hundred
  // receives, not one for every 8 KB.
  const size_t blockSize = std::min(kReceiveBlock, DownloadReservation(size, headerOnly));
  std::unique_ptr<char[]> block(new char[blockSize]);
  while (!stream.Ended()) {
    size_t count = session.Reader().ReceiveInto(block.get(), blockSize);
    if (count == 0) return Fail(session);
    stream.Feed(std::string_view(block.get(), count), &step);
    if (stream.TooLarge()) {
      // Load could never take it: stop before holding more.
      session.SetNativeError(ERROR_FILE_TOO_LARGE, "Mail.Load");
      return false;
    }
    if (step.statusCompleted) {
      std::string line(stream.StatusLine());
      if (session.ReceiveResponseCancelled(line.data(), static_cast<LONG>(line.size()), false)) return false;
      if (line[0] != '+') {
        PutBack(session, stream.TakeMessage());
        session.SetServerRefusal("-ERR", "Mail Server: " + line);
        return false;
      }
    }
    if (!DataArrived(session, info, headerOnly, step.data, size, &progress)) return false;
  }
  session.RecordText(FormatString("[Data Stream %d]\r\n.\r\n", static_cast<int>(stream.DataLength())));
  if (session.ReceiveResponseCancelled(".\r\n", 3, false)) return false;
  PutBack(session, stream.Surplus());
  *data = stream.TakeMessage();
  return true;
}

namespace {

// One UID: digits only, so a host's UIDL can never add to the command.
bool ImapUidOf(BackEndSession& session, IMailInfo* info, const char* label, std::string* uid) {
  BSTR text = nullptr;
  info->get_UIDL(&text);
  *uid = Utf8Of(text);
  if (uid->empty() || !std::all_of(uid->begin(), uid->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    session.SetNativeError(ERROR_INVALID_PARAMETER, label);
    return false;
  }
  return ListedInSelectedFolder(session, info, label);
}

// Sends the UID FETCH and reads its answer up to the own tagged line.
// infoOf maps a response's UID (or its place) to the item for the events.
template <class InfoOf>
bool ImapFetchBodies(BackEndSession& session, const std::string& tag, const std::string& uids, bool headerOnly,
                     InfoOf infoOf, ImapFetchReader* reader) {
  std::string command = tag + " UID FETCH " + uids + (headerOnly ? " (BODY.PEEK[HEADER])\r\n" : " (BODY.PEEK[])\r\n");
  if (!session.SendCommand(command)) return false;
  StreamMark mark(session);
  ImapFetchReader::Step step;
  DownloadProgress progress;
  size_t messages = 0;
  std::string chunk;
  while (!reader->Ended()) {
    if (!ReceiveFetchStep(session, reader, &chunk, &step)) return false;
    for (const std::string& line : step.lines)
      if (session.ReceiveResponseCancelled(line.data(), static_cast<LONG>(line.size()), false)) return false;
    if (reader->Messages().size() != messages) {
      messages = reader->Messages().size();
      progress.Restart();
    }
    if (!step.data.empty()) {
      IMailInfo* info = infoOf(reader->Messages().back().uid, messages - 1);
      LONG total = static_cast<LONG>(reader->LiteralSize());
      if (!DataArrived(session, info, headerOnly, step.data, total, &progress)) return false;
    }
  }
  PutBack(session, reader->Surplus());
  session.RecordText(reader->TaggedLine());
  return true;
}

bool SelectIfNeeded(ImapDialogue& imap) {
  SessionState& state = imap.State();
  if (state.mailListValid || state.folderSelected) return true;
  std::string selected;
  if (!ImapSelectCurrent(imap, &selected)) return false;
  state.folderSelected = true;
  return true;
}

// The body the server sent for uid. An unsolicited FETCH of another message
// may come first, so a body that names no UID is taken only when it is the
// only one the answer holds.
FetchedMessage* BodyForUid(std::vector<FetchedMessage>& messages, const std::string& uid) {
  for (FetchedMessage& message : messages)
    if (message.uid == uid) return &message;
  if (messages.size() == 1 && messages.front().uid.empty()) return &messages.front();
  return nullptr;
}

bool ImapRetrieveOne(ImapDialogue& imap, IMailInfo* info, bool headerOnly, const char* label, std::string* data) {
  BackEndSession& session = imap.Session();
  std::string uid;
  if (!ImapUidOf(session, info, label, &uid) || !SelectIfNeeded(imap)) return false;
  std::string tag = imap.NextTag();
  // The caller takes a string: the body is received into one.
  ImapFetchReader reader(tag, DownloadBlock::Kind::kString);
  if (!ImapFetchBodies(session, tag, uid, headerOnly, [&](const std::string&, size_t) { return info; }, &reader))
    return false;
  if (FetchedMessage* message = BodyForUid(reader.Messages(), uid)) {
    session.RecordText(FormatString("[Data Stream %d]\r\n", static_cast<int>(message->bytes.size())));
    *data = message->bytes.TakeString();
    return true;
  }
  // No body came back: the message is gone, or the server refused.
  const std::string& tagged = reader.TaggedLine();
  std::string status = ReplyStatusWord(false, tag.c_str(), tagged);
  session.SetServerRefusal(status == "OK" ? "NO" : status.c_str(), "Mail Server: " + tagged);
  return false;
}

bool AppendMail(BackEndSession& session, DownloadBlock bytes, MailList* mails) {
  frame::ComPtr<IMail> mail;
  if (!MakeMailFromBlock(session, std::move(bytes), &mail)) return false;
  mails->push_back(std::move(mail));
  return true;
}

}  // namespace

bool ImapFetchMails(ImapDialogue& imap, bool headerOnly, MailList* mails) {
  BackEndSession& session = imap.Session();
  const MailInfoList& list = session.State().mailList;
  for (size_t first = 0; first < list.size(); first += kBatchSize) {
    size_t last = std::min(list.size(), first + kBatchSize);
    std::vector<std::string> uids;
    std::string set;
    for (size_t i = first; i < last; ++i) {
      uids.emplace_back();
      if (!ImapUidOf(session, list[i].get(), "FetchMails [UIDL]", &uids.back())) return false;
      set += (set.empty() ? "" : ",") + uids.back();
    }
    auto infoOf = [&](const std::string& uid, size_t place) -> IMailInfo* {
      for (size_t i = 0; i < uids.size(); ++i)
        if (uids[i] == uid) return list[first + i].get();
      return list[first + std::min(place, uids.size() - 1)].get();
    };
    std::string tag = imap.NextTag();
    ImapFetchReader reader(tag);
    if (!ImapFetchBodies(session, tag, set, headerOnly, infoOf, &reader)) return false;
    // In listing order; a UID the server no longer has gets no Mail.
    for (const std::string& uid : uids) {
      for (FetchedMessage& message : reader.Messages()) {
        if (message.uid != uid) continue;
        if (!AppendMail(session, std::move(message.bytes), mails)) return false;
        message.uid.clear();
        break;
      }
    }
  }
  return true;
}

bool MailArray(BackEndSession& session, const MailList& mails, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(mails.size()));
  if (!array) {
    session.SetNativeError(static_cast<DWORD>(E_OUTOFMEMORY));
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

bool ImapRetrieve(ImapDialogue& imap, IMailInfo* info, bool headerOnly, const char* operation, std::string* data) {
  return ImapRetrieveOne(imap, info, headerOnly, FormatString("%s [oInfo]", operation).c_str(), data);
}

bool FetchOneByOne(MailBackEnd& backEnd, BackEndSession& session, bool headerOnly, MailList* mails) {
  MailInfoList list = session.State().mailList;  // the events may not change what we walk
  for (const auto& info : list) {
    std::string data;
    if (!backEnd.Retrieve(info.get(), headerOnly, "FetchMails", &data)) return false;
    frame::ComPtr<IMail> mail;
    if (!MakeMail(session, std::move(data), backEnd.StuffsDots(), &mail)) return false;
    mails->push_back(std::move(mail));
  }
  return true;
}

namespace {

// An unfilled byte array (see base/byte_variant.h), big ones on huge pages.
SAFEARRAY* UnfilledMessageArray(size_t count) {
  SAFEARRAY* array = UnfilledByteArray(count);
  if (array && count) AdviseLargeBuffer(array->pvData, count);
  return array;
}

// The bytes into target (room for all of them), POP3 dot-stuffing removed
// when unstuff is set, in one pass; the length written.
size_t CopyMessage(std::string_view bytes, bool unstuff, char* target) {
  if (bytes.empty()) return 0;
  if (unstuff) return CopyUnstuffed(bytes, target);
  std::memcpy(target, bytes.data(), bytes.size());
  return bytes.size();
}

bool FillByteArray(std::string_view bytes, bool unstuff, VARIANT* out) {
  SAFEARRAY* array = UnfilledMessageArray(bytes.size());
  if (!array) return false;
  array->rgsabound[0].cElements = static_cast<ULONG>(CopyMessage(bytes, unstuff, static_cast<char*>(array->pvData)));
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return true;
}

}  // namespace

bool ByteArrayVariant(std::string_view bytes, VARIANT* out) { return FillByteArray(bytes, false, out); }

namespace {

bool CreateMail(BackEndSession& session, frame::ComPtr<IMail>* mail) {
  HRESULT hr = frame::CreateCompanion(CLSID_Mail, IID_IMail, mail->put());
  if (*mail) return true;
  session.SetNativeError(static_cast<DWORD>(FAILED(hr) ? hr : E_NOINTERFACE), "Mail");
  return false;
}

// Mail.Load of the byte array in data, which is cleared after.
bool LoadMail(BackEndSession& session, VARIANT* data, frame::ComPtr<IMail>* mail) {
  HRESULT hr = (*mail)->Load(*data);
  VariantClear(data);
  if (FAILED(hr)) {
    mail->Reset();
    session.SetNativeError(static_cast<DWORD>(hr), "Mail.Load");
    return false;
  }
  return true;
}

bool OutOfMemory(BackEndSession& session, frame::ComPtr<IMail>* mail) {
  mail->Reset();
  session.SetNativeError(static_cast<DWORD>(E_OUTOFMEMORY), "Mail.Load");
  return false;
}

// The block as the array's data itself, without a copy.
bool BlockVariant(DownloadBlock* block, VARIANT* out) {
  if (block->empty()) {
    block->Clear();
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = UnfilledByteArray(0);
    return out->parray != nullptr;
  }
  size_t size = block->size();
  char* bytes = block->Release();
  if (AdoptBytesAsVariant(bytes, size, out)) return true;
  std::free(bytes);
  return false;
}

// The component's own Mail takes a received block over without a copy; a
// Mail of another server registered in its place is loaded with an array.
frame::ComPtr<message::IMailBlockLoad> BlockLoadOf(const frame::ComPtr<IMail>& mail) {
  frame::ComPtr<message::IMailBlockLoad> direct;
  mail->QueryInterface(message::IID_IMailBlockLoad, reinterpret_cast<void**>(direct.put()));
  return direct;
}

// The block, a zero behind its bytes, becomes the Mail's message.
bool LoadMailBlock(BackEndSession& session, message::IMailBlockLoad* direct, DownloadBlock* block,
                   frame::ComPtr<IMail>* mail) {
  block->Reserve(block->size() + 1);  // sized from the announced length: usually room already
  *block->Window(1) = 0;
  const auto count = static_cast<DWORD>(block->size());
  char* bytes = block->Release();
  if (!bytes) return OutOfMemory(session, mail);
  HRESULT hr = direct->LoadBlock(reinterpret_cast<BYTE*>(bytes), count);
  if (FAILED(hr)) {
    mail->Reset();
    session.SetNativeError(static_cast<DWORD>(hr), "Mail.Load");
    return false;
  }
  return true;
}

}  // namespace

bool MakeMail(BackEndSession& session, std::string bytes, bool unstuff, frame::ComPtr<IMail>* mail) {
  if (!CreateMail(session, mail)) return false;
  if (frame::ComPtr<message::IMailBlockLoad> direct = BlockLoadOf(*mail)) {
    DownloadBlock block;
    block.Reserve(bytes.size() + 1);
    block.Commit(CopyMessage(bytes, unstuff, block.Window(bytes.size())));
    std::string().swap(bytes);
    return LoadMailBlock(session, direct.get(), &block, mail);
  }
  VARIANT data;
  VariantInit(&data);
  bool filled = FillByteArray(bytes, unstuff, &data);
  std::string().swap(bytes);  // the array holds them now
  if (!filled) return OutOfMemory(session, mail);
  return LoadMail(session, &data, mail);
}

bool MakeMailFromBlock(BackEndSession& session, DownloadBlock bytes, frame::ComPtr<IMail>* mail) {
  if (!CreateMail(session, mail)) return false;
  if (frame::ComPtr<message::IMailBlockLoad> direct = BlockLoadOf(*mail))
    return LoadMailBlock(session, direct.get(), &bytes, mail);
  VARIANT data;
  VariantInit(&data);
  if (!BlockVariant(&bytes, &data)) return OutOfMemory(session, mail);
  return LoadMail(session, &data, mail);
}

}  // namespace qp::client
