// The one way host and server texts enter IMAP4 command lines, and the
// reverse for names in LIST and LSUB answers. A text with CR, LF or NUL
// could end the command early and smuggle a second one in, so it is
// refused; quoted strings always escape "\\" and "\"" (RFC 3501 quoted
// form), whatever the command.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/types.h"
#include "platform/core/win_errors.h"

namespace qp::client {

class BackEndSession;

// The error a refused command text stores (ERROR_INVALID_PARAMETER).
inline constexpr DWORD kCommandTextRefused = ERROR_INVALID_PARAMETER;

// True when text holds none of CR, LF and NUL.
bool IsCommandText(std::string_view text);

// True for a non-empty IMAP4 atom: printable ASCII without blanks and the
// specials ( ) { % * " \ ] and controls.
bool IsImapAtom(std::string_view text);

// Appends text as an IMAP4 quoted string ("\"" ... "\"", with "\\" and "\""
// preceded by a backslash). False, *out unchanged and the last-error value
// 87, when text is not command text.
bool AppendQuoted(std::string_view text, std::string* out);
// The quoted form alone; empty (which is never a quoted string) when text
// is refused, with the last-error value 87.
std::string Quoted(std::string_view text);

// A string token of a server answer as its true value: a quoted string
// without its quotes and with each backslash escape resolved; any other
// token (an atom, NIL) as it is. A quoted string without its closing quote
// gives the text after the opening quote, escapes resolved.
std::string UnquoteImapString(std::string_view token);

// A host's BSTR (null counts as empty) as UTF-8 command text: false when
// any of its SysStringLen units is CR, LF or NUL (a NUL inside a BSTR would
// otherwise cut the text short unseen).
bool BstrCommandText(BSTR text, std::string* out);

// For a client method: true when text is command text; otherwise error 87
// with the method's label ("Method [Argument]") is stored in the session's
// error record.
bool RequireCommandText(BackEndSession& session, std::string_view text, const char* label);
bool RequireCommandBstr(BackEndSession& session, BSTR text, const char* label, std::string* out);

// True for the token NIL (ASCII case ignored): no value.
bool IsImapNil(std::string_view token);

}  // namespace qp::client
