// The Outlook message every written .msg starts from: a sent note with one
// recipient, an inline picture and a file attachment, made by our own
// compound-file writer on first use. The writer finds the placeholders
// below and replaces them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qp::outlook {

inline constexpr std::string_view kTemplateSenderName = "Template Sender";  // 15 characters
inline constexpr std::string_view kTemplateSenderAddress = "sender@template.invalid";
inline constexpr std::string_view kTemplateRecipientName = "Template Recipient";
inline constexpr std::string_view kTemplateRecipientAddress = "recipient@template.invalid";
inline constexpr std::string_view kTemplateSubject = "Template subject";
inline constexpr std::string_view kTemplateBody = "Template body";

// The template's bytes (a version 3 compound file), built once.
const std::vector<uint8_t>& MsgTemplate();

// RTF stored as the uncompressed ("MELA") form of compressed RTF.
std::vector<uint8_t> StoreUncompressedRtf(std::string_view rtf);

// UTF-8 text as UTF-16LE bytes, without terminator.
std::vector<uint8_t> Utf16LeBytes(std::string_view text);

// A one-off entry id for an SMTP address (Unicode strings).
std::vector<uint8_t> OneOffEntryId(std::string_view name, std::string_view address);

// "SMTP:" + the upper-cased address + one NUL byte.
std::vector<uint8_t> SmtpSearchKey(std::string_view address);

}  // namespace qp::outlook
