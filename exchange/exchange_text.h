// Two text helpers of the Exchange listings and header blocks: a host date
// as the UTC date-time the servers compare with, and one mailbox as a
// header-field value.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::exchange {

// date is local time; it is turned into UTC with the offset in force now
// (not the one of that date): "YYYY-MM-DDThh:mm:ssZ", whole seconds. Empty
// for a date outside the calendar.
std::string FormatExchangeDate(DATE date);

// The address alone when the name equals it (without regard to case),
// else "\"name\" <address>" with the name as an encoded word when needed.
std::string FormatNameAddress(const std::string& name, const std::string& address);

}  // namespace qp::exchange
