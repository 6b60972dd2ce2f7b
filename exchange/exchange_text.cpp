/*
 * Formats dates and mailboxes for Exchange requests and headers through the platform's time calls
 * and the encoded-word helper.
 */
#include "exchange/exchange_text.h"

#include <strings.h>

#include "base/format_string.h"
#include "base/header_words.h"
#include "platform/com/oleauto.h"
#include "platform/sys/time.h"

namespace qp::exchange {

std::string FormatExchangeDate(DATE date) {
  SYSTEMTIME fields{};
  FILETIME local{};
  FILETIME utc{};
  // Any failing step yields an empty string. With an offset two hours ahead of UTC, 00:30 on 1
  // March 2023 becomes 2023-02-28T22:30:00Z.
  if (!VariantTimeToSystemTime(date, &fields) || !sys::SystemTimeToFileTime(&fields, &local) ||
      !sys::LocalFileTimeToFileTime(&local, &utc) || !sys::FileTimeToSystemTime(&utc, &fields))
    return {};
  return FormatString("%04d-%02d-%02dT%02d:%02d:%02dZ", fields.wYear, fields.wMonth, fields.wDay, fields.wHour,
                      fields.wMinute, fields.wSecond);
}

std::string FormatNameAddress(const std::string& name, const std::string& address) {
  if (strcasecmp(name.c_str(), address.c_str()) == 0) return address;
  return "\"" + EncodeHeaderWord(name.c_str(), "utf-8") + "\" <" + address + ">";
}

}  // namespace qp::exchange
