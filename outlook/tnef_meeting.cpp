// Meeting items of a TNEF stream.
#include "outlook/tnef_reader.h"

namespace qp::outlook {

bool IsResponseClass(const std::string& messageClass) {
  return StartsWithNoCase(messageClass, "IPM.Microsoft Schedule.MtgResp") ||
         StartsWithNoCase(messageClass, "IPM.Schedule.Meeting.Resp.");
}

std::string TnefReader::MeetingMethod() const {
  if (IsResponseClass(m_MessageClass)) return "REPLY";
  if (StartsWithNoCase(m_MessageClass, "IPM.Microsoft Schedule.MtgCncl") ||
      StartsWithNoCase(m_MessageClass, "IPM.Schedule.Meeting.Canceled")) {
    return "CANCEL";
  }
  return "REQUEST";
}

}  // namespace qp::outlook
