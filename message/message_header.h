// The header level of a message: its header block scanned once, what each
// field means to the message, the code page each is read in, the subject,
// and the name and address pieces of the address fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "message/header_scan.h"

namespace qp::message {

enum class HeaderRole { kOther, kFrom, kReplyTo, kTo, kCc, kBcc, kSubject };

struct HeaderEntry {
  HeaderFieldView field;
  HeaderRole role = HeaderRole::kOther;
  unsigned codePage = 0;  // the one its text is read in
};

struct MessageHeader {
  std::string_view block;
  std::vector<HeaderEntry> entries;
  unsigned itemCodePage = 0;  // of the header items: the charset's, before any encoded word
  unsigned codePage = 0;      // after the walk: the last encoded word's of an address or subject
  std::string subject;        // of the last Subject field, decoded
};

// codePage is the message's so far; a charset in the Content-Type replaces
// it (an unknown one by the system ANSI code page).
MessageHeader ReadMessageHeader(std::string_view message, unsigned codePage);

struct Mailbox {
  std::string name;  // UTF-8, decoded
  std::string address;
};

// Display name and address of one address text (up to its first zero byte).
Mailbox ReadMailbox(std::string_view text, unsigned codePage);
// The pieces of an address list (commas at both ends dropped).
std::vector<Mailbox> ReadMailboxList(std::string_view value, unsigned codePage);

// The code page of the charset of the last RFC 2047 word in value; 0 when
// there is none or its charset is unknown.
unsigned LastEncodedWordCodePage(const char* value);

}  // namespace qp::message
