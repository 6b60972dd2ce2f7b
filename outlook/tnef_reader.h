// A TNEF stream (the body of an "application/ms-tnef" part, winmail.dat):
// its message properties, recipients, one MIME part text per attachment
// and the decoded message fields. Decoded once, then read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace qp::outlook {

// One property value. Strings, binaries and objects keep their length
// rounded up to a multiple of 4; data always has zero bytes behind the
// value, so texts are terminated.
struct TnefAttribute {
  uint32_t length = 0;
  std::vector<uint8_t> data;  // length + 2 bytes
  uint32_t type = 0;          // without the multi-value flag
  uint32_t id = 0;            // tag id, or the number of a numbered named property
  uint32_t size = 0;          // the value's own byte count, before rounding
  uint32_t U32() const;       // the first 4 bytes, 0 when shorter
};

struct TnefPropertyList {
  std::vector<std::unique_ptr<TnefAttribute>> attributes;
  const uint8_t* data = nullptr;  // not owned
  int32_t length = 0;
  int32_t position = 0;
};

// A date record of the stream: year, month, day, hour, minute, second,
// day of week.
struct TnefDate {
  uint16_t fields[7] = {};
  uint16_t Year() const { return fields[0]; }
};

class TnefReader : public TnefPropertyList {
 public:
  TnefReader() = default;
  TnefReader(const TnefReader&) = delete;
  TnefReader& operator=(const TnefReader&) = delete;

  // True when the stream was read to its end. What was read before a
  // failure stays in the reader.
  bool Decode(const uint8_t* bytes, int32_t length);

  static const TnefAttribute* FindAttribute(const TnefPropertyList& list, uint32_t id);
  const TnefAttribute* GetAttribute(uint32_t id) const { return FindAttribute(*this, id); }
  static std::string GetString(const TnefPropertyList& list, uint32_t id, uint32_t codePage);
  std::string GetString(uint32_t id) const { return GetString(*this, id, 65001); }
  std::string GetHtmlBody() const;
  std::string GetRtfBody() const;
  // The property's FILETIME as a SYSTEMTIME (no zone conversion), or null;
  // m_LastDate holds the local time now when the property is missing.
  const SYSTEMTIME* GetDate(uint32_t id);
  static void ParsePropertyList(TnefPropertyList& list, const uint8_t* bytes, int32_t length);

  // The vCard 2.1 text of a contact item (vcard_contact.cpp); note is its
  // plain-text body.
  std::string ContactToVCard(const std::string& note);

  // Meetings (tnef_meeting.cpp): "REQUEST", "REPLY" or "CANCEL" by class.
  std::string MeetingMethod() const;
  // m_AttendeeLines, made from the stream's sender and recipients when empty.
  const std::string& MeetingAttendeeLines();
  // Fills m_Calendar for meeting and appointment classes.
  void MeetingToICalendar();
  // The iCalendar text of the item; empty without a global object id.
  std::string AppointmentToICalendar(const std::string& methodLine, const std::string& subject,
                                     const std::string& organizer, const std::string& attendees) const;

  SYSTEMTIME m_LastDate = {};
  bool m_HasRelatedParts = false;
  bool m_HasAttachmentParts = false;
  bool m_HasMessageId = false;
  uint32_t m_CodePage = 65001;
  std::string m_AttachTitle;
  std::vector<uint8_t> m_AttachData;
  std::vector<std::string> m_Parts;
  std::vector<std::string> m_To, m_Cc, m_Bcc;
  std::string m_HtmlBody, m_TextBody, m_RtfBody;
  std::string m_Subject, m_SenderName, m_SenderAddress;
  std::string m_AttendeeLines, m_OrganizerLine, m_Calendar;
  std::string m_MessageId, m_MessageClass;
  TnefDate m_DateSent, m_DateReceived;

 private:
  bool ReadStreamBytes(void* destination, int32_t count);
  bool FindSignature();
  bool ParseAttributes();
  void HandleAttribute(uint16_t id, const uint8_t* data, int32_t length);
  void ReadRecipients(const uint8_t* data, int32_t length);
  void ReadAttachment(const uint8_t* data, int32_t length);
  std::string AttachmentPartText(const std::string& type, const std::string& encodedName,
                                 const std::string& contentId);
  std::string ToUtf8(const uint8_t* data, int32_t length) const;
  void FinishFields();
  std::string ReadReceiptText();
  std::string VCardLines(const void* table, size_t count) const;
  std::string VCardAddresses() const;
  std::string VCardEmails() const;

  std::vector<uint8_t> m_Input;
  uint64_t m_InputPosition = 0;
};

// "\"name\" <address>" with the name as an encoded word; "<>" for neither,
// the address alone when the name equals it.
std::string QuoteNameAndAddress(const std::string& name, const std::string& address);

// The RRULE line of a recurrence blob; empty for an unknown frequency or
// a blob shorter than the fields its pattern needs.
std::string RecurrenceToRRule(std::span<const uint8_t> blob, const TnefAttribute* dayInterval);
// "MO,WE" ... for the bits Sunday (0) to Saturday (6).
std::string WeekdayMaskToByDay(uint8_t mask);
// The month of a first-of-month FirstDateTime of 1601 by its two low
// bytes; 0 when none.
int FirstDateTimeToMonth(uint8_t b0, uint8_t b1);
// PARTSTAT of a response class.
const char* ResponseStatus(const std::string& messageClass);

// Classes of meeting responses ("IPM.Schedule.Meeting.Resp." ...).
bool IsResponseClass(const std::string& messageClass);

// True when text begins with prefix, compared without regard to case.
bool StartsWithNoCase(const std::string& text, const char* prefix);

}  // namespace qp::outlook
