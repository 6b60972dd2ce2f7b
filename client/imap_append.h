// Storing a whole message in a folder: IMAP4 APPEND with a synchronising
// literal (flags and an internal date optional).
#pragma once

#include <string>
#include <string_view>

#include "QuillpostObj.h"

namespace qp::client {

class ImapDialogue;

// flags and date may be empty; AppendEx always gives a date.
bool ImapAppend(ImapDialogue& imap, IImap4Folder* folder, std::string_view message, const std::string& flags,
                const std::string& date);
// "dd-Mmm-yyyy HH:mm:ss +hhmm" of the local time (MailDateTime below 1.0 or
// out of range: now), with the zone offset of the present moment.
std::string AppendDateText(DATE mailDateTime);
// The same text for a broken-down local time and an offset east of UTC in
// minutes; UTC prints "-0000".
std::string FormatAppendDate(int year, int month, int day, int hour, int minute, int second, long offsetMinutes);

}  // namespace qp::client
