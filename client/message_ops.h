// The operations on listed messages over POP3 and IMAP4 (delete,
// undelete, flags, copy, move, mark as read, expunge, reset, NOOP). Each
// returns false with the error recorded; the IMAP4 ones keep the MailInfo
// of the listing in step with what they changed on the server.
#pragma once

#include <string>
#include <string_view>

#include "QuillpostObj.h"
#include "client/back_end_session.h"

namespace qp::client {

class ImapDialogue;

bool Pop3Delete(BackEndSession& session, IMailInfo* info);
bool Pop3Noop(BackEndSession& session);
bool Pop3Reset(BackEndSession& session);

bool ImapChangeMailFlags(ImapDialogue& imap, IMailInfo* info, BSTR flags);
bool ImapCopy(ImapDialogue& imap, IMailInfo* info, IImap4Folder* folder, const char* operation = "Copy");
bool ImapDelete(ImapDialogue& imap, IMailInfo* info, const char* operation = "Delete");
bool ImapUndelete(ImapDialogue& imap, IMailInfo* info);
bool ImapMarkAsRead(ImapDialogue& imap, IMailInfo* info, VARIANT_BOOL read);
bool ImapMove(ImapDialogue& imap, IMailInfo* info, IImap4Folder* folder);
// The mail list is no longer current afterwards.
bool ImapExpunge(ImapDialogue& imap);
bool ImapNoop(ImapDialogue& imap);
bool ImapReset(ImapDialogue& imap);

// The item's Read already is read (any non-zero counts as VARIANT_TRUE).
bool ReadStateIs(IMailInfo* info, VARIANT_BOOL read);

// The flags text with the word added once ("(\\Deleted)" from an empty text).
std::string AddImapFlag(std::string_view flags, std::string_view word);
// The flags text without the word's last occurrence (ASCII case ignored);
// unchanged when the word is empty or absent.
std::string RemoveImapFlag(std::string_view flags, std::string_view word);
// Text trimmed at both ends of any of the characters in set.
std::string TrimSet(std::string_view text, std::string_view set);
// A blank-separated list of flag words (each an atom, optionally after one
// backslash): nothing that could end the command or open a literal.
bool IsFlagList(std::string_view flags);

// An item listed in another folder than the selected one names a different
// message here by its UID: false with 87 and a text naming both folders.
bool ListedInSelectedFolder(BackEndSession& session, IMailInfo* info, const char* label);
// Marks every MailInfo of the array (of a listing or a search) that has no
// source folder yet with the selected folder.
void StampSourceFolder(const SessionState& state, const VARIANT& array);
// The same for the state's mail list.
void StampSourceFolder(const SessionState& state);

}  // namespace qp::client
