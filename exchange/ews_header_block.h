// The header block of a message composed from the properties of a GetItem
// item: its transport headers, From, To and Cc from the structured
// properties, and (without transport headers) the fields made from the
// item's own subject, id, attachment mark and creation time.
#pragma once

#include <string>

#include "exchange/dom_nodes.h"

namespace qp::exchange {

// Every line ends with CR LF; no empty line at the end. False when a
// transport header has no name or a DOM call failed (fault).
bool ComposeEwsHeaderBlock(IXMLDOMNode* item, std::string* block, DomFault* fault);

// "Date: ddd, d MMM yyyy HH:mm:ss +hhmm\r\n" of a UTC "YYYY-MM-DDThh:mm:ss"
// text: the local time and the offset of that same instant. Empty for a
// text shorter than 19 characters or outside the calendar.
std::string EwsDateLine(const std::string& utcText);

}  // namespace qp::exchange
