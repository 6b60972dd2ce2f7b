// An Outlook contact from a TNEF stream as a vCard 2.1 text, with the
// X-EVOLUTION-* names for fields vCard 2.1 lacks.
#include "base/format_string.h"
#include "base/quoted_printable.h"
#include "base/string_helpers.h"
#include "outlook/tnef_reader.h"

namespace qp::outlook {
namespace {

// Builds a contact's vCard by looking up property ids in the decoded list and appending text in a
// fixed order. ContactToVCard drives it: tables of formats and ids go through VCardLines, while
// addresses, emails and dates have their own rules for what counts as missing. Table lines are
// written even for an absent property, with an empty value; addresses, emails and dates are left
// out instead. Decode must have run before, as the properties come from there.
struct Line {
  const char* format;
  uint32_t id;
};

// Each format takes exactly one string, the value of the id beside it; VCardLines passes nothing
// else.
constexpr Line kPeople[] = {{"NICKNAME;CHARSET=utf-8:%s\r\n", 0x3A4F},
                            {"X-EVOLUTION-SPOUSE;CHARSET=utf-8:%s\r\n", 0x3A48},
                            {"X-EVOLUTION-MANAGER;CHARSET=utf-8:%s\r\n", 0x3A4E},
                            {"X-EVOLUTION-ASSISTANT;CHARSET=utf-8:%s\r\n", 0x3A30}};
constexpr Line kWork[] = {{"X-EVOLUTION-OFFICE;CHARSET=utf-8:%s\r\n", 0x3A19},
                          {"TITLE;CHARSET=utf-8:%s\r\n", 0x3A17},
                          {"ROLE;CHARSET=utf-8:%s\r\n", 0x3A46}};
constexpr Line kPhones[] = {
    {"TEL;X-EVOLUTION-CALLBACK:%s\r\n", 0x3A02}, {"TEL;PREF:%s\r\n", 0x3A1A},
    {"TEL;CELL:%s\r\n", 0x3A1C},                 {"TEL;X-EVOLUTION-RADIO:%s\r\n", 0x3A1D},
    {"TEL;CAR:%s\r\n", 0x3A1E},                  {"TEL;VOICE:%s\r\n", 0x3A1F},
    {"TEL;PAGER:%s\r\n", 0x3A21},                {"TEL;X-EVOLUTION-TELEX:%s\r\n", 0x3A2C},
    {"TEL;ISDN:%s\r\n", 0x3A2D},                 {"TEL;HOME:%s\r\n", 0x3A2F},
    {"TEL;X-EVOLUTION-TTYTDD:%s\r\n", 0x3A4B},   {"TEL;HOME;VOICE:%s\r\n", 0x3A09},
    {"TEL;X-EVOLUTION-ASSISTANT:%s\r\n", 0x3A2E}, {"TEL;WORK:%s\r\n", 0x3A57},
    {"TEL;WORK;VOICE:%s\r\n", 0x3A08},           {"TEL;WORK;VOICE:%s\r\n", 0x3A1B},
    {"TEL;PREF;FAX:%s\r\n", 0x3A23},             {"TEL;WORK;FAX:%s\r\n", 0x3A24},
    {"TEL;HOME;FAX:%s\r\n", 0x3A25}};

// The order of ids is the order of output, and the separators in VCardAddresses are matched to it
// by index.
struct Address {
  const char* start;
  uint32_t ids[6];  // post office box, street, city, state, postal code, country
};
constexpr Address kAddresses[] = {
    {"ADR;WORK;CHARSET=utf-8;ENCODING=QUOTED-PRINTABLE:", {0x3A2B, 0x3A29, 0x3A27, 0x3A28, 0x3A2A, 0x3A26}},
    {"ADR;HOME;CHARSET=utf-8;ENCODING=QUOTED-PRINTABLE:", {0x3A5E, 0x3A5D, 0x3A59, 0x3A5C, 0x3A5B, 0x3A5A}},
    {"ADR;OTHER;CHARSET=utf-8;ENCODING=QUOTED-PRINTABLE:", {0x3A64, 0x3A63, 0x3A5F, 0x3A62, 0x3A61, 0x3A60}}};

std::string Qp(const std::string& text) {
  return QuotedPrintableEncode(reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()));
}

}  // namespace

std::string TnefReader::VCardLines(const void* table, size_t count) const {
  // The header cannot name Line, which is local to this file, so the table comes untyped: it must
  // be an array of Line with at least count entries.
  const auto* lines = static_cast<const Line*>(table);
  std::string out;
  for (size_t i = 0; i < count; ++i) out += FormatString(lines[i].format, GetString(lines[i].id).c_str());
  return out;
}

std::string TnefReader::VCardAddresses() const {
  std::string out;
  for (const Address& a : kAddresses) {
    bool present = false;
    // Tests that a property exists, not that it has text, so an address whose properties are all
    // empty still gets its line.
    for (uint32_t id : a.ids) present = present || GetAttribute(id);
    if (!present) continue;
    // The double semicolon leaves the extended-address field of ADR empty, making seven fields
    // from six ids. With just street "Main" and city "Oslo" the value is ";;Main;Oslo;;;".
    const char* separators[] = {";;", ";", ";", ";", ";", "\r\n"};
    out += a.start;
    for (size_t i = 0; i < 6; ++i) {
      const std::string value = GetString(a.ids[i]);
      out += (value.empty() ? std::string() : Qp(value)) + separators[i];
    }
  }
  return out;
}

std::string TnefReader::VCardEmails() const {
  // Up to three emails, one per row. Within a row the first id with text wins, so 0x8083 is used
  // just when 0x8080 is empty; 0 pads the shorter rows and is skipped. These ids are the numbers
  // ReadName takes from named properties.
  const uint32_t choices[3][3] = {{0x8080, 0x8083, 0x8084}, {0x8093, 0x8094, 0}, {0x80A3, 0x80A4, 0}};
  std::string out;
  for (const auto& ids : choices) {
    std::string address;
    for (uint32_t id : ids) {
      if (address.empty() && id) address = GetString(id);
    }
    if (!address.empty()) out += FormatString("EMAIL:%s\r\n", address.c_str());
  }
  return out;
}

std::string TnefReader::ContactToVCard(const std::string& note) {
  std::string out = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
  const std::string company = GetString(0x3A16);
  std::string name = GetString(0x3001);
  // A contact without a display name is shown under its company, which then appears in both FN and
  // ORG.
  if (name.empty()) name = company;
  if (!name.empty()) out += FormatString("FN;CHARSET=utf-8:%s\r\n", name.c_str());
  out += VCardLines(kPeople, std::size(kPeople));
  if (!company.empty()) {
    out += FormatString("ORG;CHARSET=utf-8:%s", company.c_str());
    // The department is the second part of ORG, as in "Acme;Sales", so it is written just when
    // there is a company.
    const std::string department = GetString(0x3A18);
    if (!department.empty()) out += FormatString(";%s", department.c_str());
    out += "\r\n";
  }
  out += VCardLines(kWork, std::size(kWork));
  std::string trimmed = note;
  TrimChars(trimmed, " \r\n\t");
  // The value opens with an encoded line break, then a soft break (the lone "=") that continues it
  // on the next line. A note of nothing but blanks was trimmed to empty and gives no line.
  if (!trimmed.empty()) out += "NOTE;CHARSET=utf-8;ENCODING=QUOTED-PRINTABLE:=0D=0A=\r\n " + Qp(trimmed) + "\r\n";
  out += VCardAddresses() + VCardLines(kPhones, std::size(kPhones)) + VCardEmails();
  out += FormatString("URL:%s\r\n", GetString(0x3A51).c_str());
  out += FormatString("FBURL:%s\r\n", GetString(0x80D8).c_str());
  for (const auto& [format, id] : {std::pair{"BDAY:%04d-%02d-%02d\r\n", 0x3A42u},
                                   {"X-EVOLUTION-ANNIVERSARY:%04d-%02d-%02d\r\n", 0x3A41u}}) {
    // A missing or unconvertible date gives null and no line. The result points at m_LastDate, so
    // it is formatted before the next round replaces it; 7 March 1980 becomes "1980-03-07".
    if (const SYSTEMTIME* d = GetDate(id)) out += FormatString(format, d->wYear, d->wMonth, d->wDay);
  }
  return out + "END:VCARD\r\n";
}

}  // namespace qp::outlook
