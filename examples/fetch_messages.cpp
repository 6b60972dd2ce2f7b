/*
 * Lists the connected mailbox and takes each message down one path: read its UID, pass over it if
 * --new is on and the UID is known, else download, save, print and record it. Run carries the
 * state shared by that loop, and the first failure ends the loop with its exit status. For IMAP4
 * the record of seen UIDs also depends on the folder and its UIDVALIDITY, which are known only
 * once the listing has selected the folder.
 */
#include "examples/fetch_messages.h"

#include <cstdio>
#include <string>

#include "examples/fetch_save.h"
#include "examples/fetch_text.h"
#include "examples/seen_uids.h"

namespace fetch {
namespace {

using quillpost::Bstr;
using quillpost::ComPtr;

// Owns nothing it points to: seen lives in FetchMessages, client and events belong to its caller.
// The counters feed the closing line.
struct Run {
  const Options& options;
  IMailClient* client;
  ClientEvents* events;
  SeenUids* seen;
  int fetched = 0;
  int skipped = 0;
};

std::string SenderOf(IMail* mail) {
  ComPtr<IMailAddress> from;
  if (FAILED(mail->get_From(from.put())) || !from) return "(none)";
  Bstr name, address;
  from->get_Name(name.put());
  from->get_Address(address.put());
  return name.Utf8().empty() ? "<" + address.Utf8() + ">" : name.Utf8() + " <" + address.Utf8() + ">";
}

// An attachment that can't be read is left out and the rest still listed. An empty result, also
// after a failed list, is printed as "(none)".
std::string AttachmentNames(IMail* mail) {
  ComPtr<IAttachmentCollection> list;
  LONG count = 0;
  if (FAILED(mail->get_AttachmentList(list.put())) || !list || FAILED(list->get_Count(&count))) return "";
  std::string names;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IAttachment> attachment;
    Bstr name;
    if (FAILED(list->get_Item(i, attachment.put())) || !attachment) continue;
    attachment->get_Name(name.put());
    names += (names.empty() ? "" : ", ") + name.Utf8();
  }
  return names;
}

void PrintSummary(IMail* mail, LONG size, const std::string& file) {
  Bstr subject;
  mail->get_Subject(subject.put());
  DATE sent = 0;
  mail->get_SentDate(&sent);
  std::string attachments = AttachmentNames(mail);
  std::printf("  Subject:     %s\n  From:        %s\n  Date:        %s\n  Size:        %ld bytes\n",
              subject.Utf8().c_str(), SenderOf(mail).c_str(), FormatDate(sent).c_str(), static_cast<long>(size));
  std::printf("  Attachments: %s\n  Saved as:    %s\n", attachments.empty() ? "(none)" : attachments.c_str(),
              file.c_str());
}

// A failure of the server or the network while fetching.
Exit Failed(const Run& run, HRESULT hr, const std::string& what) {
  // The flag is tested too, so a stop by Ctrl-C counts as cancelled whatever status the call came
  // back with.
  if (hr == kCancelledStatus || g_interrupted) return kCancelled;
  std::fprintf(stderr, "fetch_mail: %s failed: %s\n  server %s\n", what.c_str(), quillpost::ErrorText(hr).c_str(),
               Describe(run.options).c_str());
  return StatusExit(hr);
}

Exit FetchOne(Run& run, IMailInfo* info, LONG position, LONG count) {
  Bstr uidText;
  info->get_UIDL(uidText.put());
  std::string uid = uidText.Utf8();
  // Tested before GetMail, so a known message costs no download.
  if (run.options.newOnly && run.seen->Contains(uid)) {
    ++run.skipped;
    return kDone;
  }
  std::printf("[%ld/%ld] UID %s\n", static_cast<long>(position), static_cast<long>(count), uid.c_str());
  std::fflush(stdout);
  ComPtr<IMail> mail;
  HRESULT hr = run.client->GetMail(info, mail.put());
  // Comes before the error check, so that neither an error nor the summary is written onto an open
  // progress line.
  run.events->EndProgress();
  if (FAILED(hr)) return Failed(run, hr, "fetching UID " + uid);
  LONG size = 0;
  info->get_Size(&size);
  std::string file;
  const Options& o = run.options;
  if (FAILED(hr = SaveNew(mail.get(), o.outDir, FileStem(o.protocol, HostName(o), uid, position), &file))) {
    std::fprintf(stderr, "fetch_mail: cannot save %s: %s\n", file.c_str(), quillpost::ErrorText(hr).c_str());
    return kLocalWrite;
  }
  PrintSummary(mail.get(), size, file);
  // Recorded only after the save, so a message that could not be saved is tried again by the next
  // --new run. Runs without --new record their UIDs as well. A failed record is only a warning, as
  // the message itself is already on disk.
  if (!run.seen->Add(uid)) std::fprintf(stderr, "warning: cannot record UID %s in %s\n", uid.c_str(), o.uidFile.c_str());
  ++run.fetched;
  return kDone;
}

// The UIDVALIDITY of the folder the listing selected, as the server's
// SELECT answer in the transcript gives it ("" when there is none).
std::string UidValidity(IMailClient* client) {
  Bstr conversation;
  client->get_Conversation(conversation.put());
  std::string text = conversation.Utf8();
  // The last match counts, as the transcript may hold answers to earlier selections.
  size_t at = text.rfind("[UIDVALIDITY ");
  if (at == std::string::npos) return "";
  at += 13;
  // Takes the digits after the 13 characters of the marker: "[UIDVALIDITY 42]" gives "42". If the
  // text ends in digits, the huge count is cut to what is left.
  return text.substr(at, text.find_first_not_of("0123456789", at) - at);
}

Mailbox MailboxOf(const Options& o, IMailClient* client) {
  std::string server = IsHttpProtocol(o) ? ServerName(o) : o.server + ":" + std::to_string(PortOf(o));
  Mailbox m{o.protocol, server, o.user, "", ""};
  if (o.protocol != "imap4") return m;
  Bstr folder;
  client->get_SelectedFolder(folder.put());
  m.folder = folder.Utf8().empty() ? "INBOX" : folder.Utf8();
  m.uidValidity = UidValidity(client);
  return m;
}

void NoteRebuild(const Mailbox& m, const SeenUids& seen) {
  std::string earlier = seen.EarlierValidity();
  if (earlier.empty()) return;
  std::printf("%s on %s has a new UIDVALIDITY (%s before, %s now): the mailbox was rebuilt, so its messages "
              "are fetched again\n",
              m.folder.c_str(), m.server.c_str(), earlier.c_str(), m.uidValidity.c_str());
}

}  // namespace

Exit FetchMessages(const Options& o, IMailClient* client, ClientEvents* events) {
  ComPtr<IMailInfoCollection> infos;
  HRESULT hr = client->GetMailInfoList(infos.put());
  // Must follow GetMailInfoList, which selects the folder. The listing's own status is checked a
  // little later because Failed needs a Run.
  Mailbox mailbox = MailboxOf(o, client);
  SeenUids seen(o.uidFile, mailbox);
  Run run{o, client, events, &seen};
  if (FAILED(hr)) return Failed(run, hr, "listing the mailbox");
  if (!seen.Load()) std::fprintf(stderr, "warning: cannot read %s\n", o.uidFile.c_str());
  if (o.newOnly) NoteRebuild(mailbox, seen);
  LONG count = 0;
  infos->get_Count(&count);
  std::printf("%ld message(s) in the mailbox\n", static_cast<long>(count));
  for (LONG i = 0; i < count && !g_interrupted; ++i) {
    ComPtr<IMailInfo> info;
    // An item that is null despite a success status is reported as E_POINTER, which StatusExit
    // turns into kRefused.
    if (FAILED(hr = infos->get_Item(i, info.put())) || !info) return Failed(run, FAILED(hr) ? hr : E_POINTER, "listing");
    if (Exit exit = FetchOne(run, info.get(), i + 1, count); exit != kDone) return exit;
  }
  // Also reached when Ctrl-C came during the last message, so such a run does not end as kDone.
  if (g_interrupted) return kCancelled;
  std::printf("%d fetched, %d skipped as seen before\n", run.fetched, run.skipped);
  return kDone;
}

}  // namespace fetch
