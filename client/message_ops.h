// The client's operations on listed messages over POP3 and IMAP4 (delete,
// undelete, flags, copy, move, mark as read, expunge, reset, NOOP). Each
// returns false with the error recorded; the IMAP4 ones keep the MailInfo
// of the listing in step with what they changed on the server. The HTTP
// protocols' back ends are not part of this build and fail clearly.
#pragma once

#include <string>
#include <string_view>

#include "QuillpostObj.h"

class CMailClient;

namespace qp::client {

bool ChangeMailFlagsImpl(CMailClient& client, IMailInfo* info, BSTR flags);
bool CopyImpl(CMailClient& client, IMailInfo* info, IImap4Folder* folder, const char* operation = "Copy");
bool DeleteImpl(CMailClient& client, IMailInfo* info, const char* operation = "Delete");
bool UndeleteImpl(CMailClient& client, IMailInfo* info);
bool MarkAsReadImpl(CMailClient& client, IMailInfo* info, VARIANT_BOOL read);
bool MoveImpl(CMailClient& client, IMailInfo* info, IImap4Folder* folder);
bool ImapExpunge(CMailClient& client);
bool NoopImpl(CMailClient& client);
bool ResetImpl(CMailClient& client);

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

// Marks every MailInfo of the array (of a listing or a search) that has no
// source folder yet with the client's selected folder.
// An item listed in another folder than the selected one names a different
// message here by its UID: false with 87 and a text naming both folders.
bool ListedInSelectedFolder(CMailClient& client, IMailInfo* info, const char* label);
void StampSourceFolder(CMailClient& client, const VARIANT& array);
void StampSourceFolder(CMailClient& client);

}  // namespace qp::client
