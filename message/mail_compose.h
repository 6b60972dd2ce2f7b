// The composer behind Mail.Update: a complete MIME message written from
// what a Mail hands out (its headers, addresses, bodies and attachments),
// read only through the interfaces, so the host's changes are what counts.
#pragma once

#include <string>

#include "QuillpostObj.h"

namespace qp::message {

// The whole message text, UTF-8, CR LF line ends.
std::string ComposeMime(IMail* mail);

// The fields of Headers the composer does not write itself, in order.
std::string MergeOtherHeaders(IMail* mail);

// The addresses joined by ",\r\n\t"; empty for none.
std::string FormatAddressHeader(IAddressCollection* list);

// "\"name\" <address>" (name as a header word) or "<address>".
std::string FormatAddress(IMailAddress* address);

// The body entity: the message's Content-Type field, the blank line, and
// the nested multipart levels with the bodies and attachments.
std::string ComposeBodyEntity(IMail* mail);

// One attachment part: its header block and its content in base64.
std::string ComposeAttachmentPart(IAttachment* attachment);

}  // namespace qp::message
