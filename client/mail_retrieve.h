// The client's downloads over POP3 and IMAP4: one message or its header
// block, and every message of the listing. Commands go through the client's
// transport steps; the bytes are judged by Pop3RetrieveStream and
// ImapFetchReader, so a message is never cut short or padded and reported
// as a success.
#pragma once

#include <string>
#include <string_view>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"

class CMailClient;

namespace qp::client {

// The raw bytes of the message (or its header block) that info names.
// operation labels the refusal of a protocol without a back end.
bool RetrieveMail(CMailClient& client, IMailInfo* info, bool headerOnly, const char* operation, std::string* data);
// A new Mail loaded from the bytes (POP3 dot-stuffing removed first when
// unstuff is set); the result of Load is checked.
bool MakeMail(CMailClient& client, std::string bytes, bool unstuff, frame::ComPtr<IMail>* mail);
// A VT_ARRAY | VT_UI1 of the bytes; an empty array for none.
bool ByteArrayVariant(std::string_view bytes, VARIANT* out);
// FetchMails after the guard and the start of the call: lists (cached),
// then downloads every message; the status to return.
HRESULT FetchMails(CMailClient& client, bool headerOnly, VARIANT* out);
// GetMail and GetMailHeader after the guard and the argument checks.
bool GetMailImpl(CMailClient& client, IMailInfo* info, IMail** out);
bool GetMailHeaderImpl(CMailClient& client, IMailInfo* info, VARIANT* out);

}  // namespace qp::client
