/*
 * Builds identifiers as text, one from the fields of a GUID in zero-padded hex, the other from the
 * local clock and the caller's counter.
 */
#include "base/identifiers.h"

#include "base/format_string.h"
#include "platform/com/oleauto.h"
#include "platform/sys/time.h"

std::string NewGuidText() {
  GUID g{};
  CoCreateGuid(&g);
  return FormatString("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1,
                      static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0],
                      g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                      g.Data4[7]);
}

std::string MakeTimeStampId(LONG counter) {
  SYSTEMTIME now{};
  qp::sys::GetLocalTime(&now);
  // Three digits are a minimum: counter 7 prints as 007, 1234 in full.
  return FormatString("0%04d%02d%02d%02d%02d%02d%03d%03d", now.wYear, now.wMonth, now.wDay,
                      now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, static_cast<int>(counter));
}
