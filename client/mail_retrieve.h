// The downloads over POP3 and IMAP4: one message or its header block, and
// every message of the listing. Commands go through the back end's session;
// the bytes are judged by Pop3RetrieveStream and ImapFetchReader, so a
// message is never cut short or padded and reported as a success.
#pragma once

#include <string>
#include <string_view>

#include "QuillpostObj.h"
#include "client/back_end_session.h"
#include "client/mail_back_end.h"
#include "client/pop3_retrieve.h"
#include "frame/com_ptr.h"

namespace qp::client {

class ImapDialogue;

// The raw bytes of the message (or its header block) that info names.
bool Pop3Retrieve(BackEndSession& session, IMailInfo* info, bool headerOnly, std::string* data);
// operation names the client's method in the errors about info.
bool ImapRetrieve(ImapDialogue& imap, IMailInfo* info, bool headerOnly, const char* operation, std::string* data);
// Every message of the mail list in batches of UID FETCH.
bool ImapFetchMails(ImapDialogue& imap, bool headerOnly, MailList* mails);
// Every message of the mail list, one Retrieve of the back end at a time.
bool FetchOneByOne(MailBackEnd& backEnd, BackEndSession& session, bool headerOnly, MailList* mails);
// A new Mail loaded from the bytes (POP3 dot-stuffing removed first when
// unstuff is set); the result of Load is checked.
bool MakeMail(BackEndSession& session, std::string bytes, bool unstuff, frame::ComPtr<IMail>* mail);
// As MakeMail, the array taking over the block's bytes without a copy.
bool MakeMailFromBlock(BackEndSession& session, DownloadBlock bytes, frame::ComPtr<IMail>* mail);
// A VT_ARRAY | VT_VARIANT of the mails, each with its own reference.
bool MailArray(BackEndSession& session, const MailList& mails, VARIANT* out);
// A VT_ARRAY | VT_UI1 of the bytes; an empty array for none.
bool ByteArrayVariant(std::string_view bytes, VARIANT* out);

}  // namespace qp::client
