/*
 * Steps the tag counter and formats it: 7 becomes A0007, and 998 is followed by 1.
 */
#include "client/command_tag.h"

#include <cstdio>

namespace qp::client {

LONG NextImapTag(LONG& counter) {
  counter = counter < 998 ? counter + 1 : 1;
  return counter;
}

std::string ImapTagText(LONG number) {
  char text[16];
  std::snprintf(text, sizeof text, "A%04d", static_cast<int>(number));
  return text;
}

}  // namespace qp::client
