// The copy of the host's listing filters taken before every listing, so a
// listing works on one consistent set of values.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::client {

struct GetMailInfosSnapshot {
  LONG options = 1;
  DATE since = 0;
  DATE before = 0;
  std::string subject;
  std::string sender;
  std::string uidRange;
  std::string seqRange;
  std::string to;
  std::string cc;
  std::string toOrCc;
  std::string body;
  std::string subjectOrBody;
  std::string header;
  // Conditions only the Graph listing knows; the other listings ignore them.
  std::string categoryFilter;
  std::string followUpFlag;
  VARIANT_BOOL valueChanged = 0;
};

}  // namespace qp::client
