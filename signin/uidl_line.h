// The UIDL file's records: one line per downloaded message, five fields
// (account key, UIDL, local file, download time, flags), the first four in
// double quotes, separated by commas, ended by CR LF. Nothing inside a field
// is escaped: stored files and other hosts read exactly this form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/oleauto.h"

namespace qp::signin {

struct UidlLine {
  std::u16string serverUser;
  std::u16string uidl;
  std::u16string fileName;
  DATE downloadTime = 0;
  LONG flags = 0;
};

// False for a line that is skipped: empty, fewer than five fields, or a
// download time that is not one.
bool ParseUidlLine(std::u16string_view line, UidlLine* out);
// "yyyy-mm-dd hh:mm:ss" (19 characters, digits at fixed places) to a DATE;
// 0 for any other text or a date the calendar refuses.
DATE ParseDownloadTime(std::u16string_view text);
// The DATE's calendar fields as "yyyy-mm-dd hh:mm:ss" (no zone).
std::u16string FormatDownloadTime(DATE time);
// One record as written, CR LF included.
std::u16string FormatUidlLine(const UidlLine& line);
// The file's text cut at every LF (a last piece without one included).
std::vector<std::u16string_view> SplitUidlLines(std::u16string_view text);

}  // namespace qp::signin
