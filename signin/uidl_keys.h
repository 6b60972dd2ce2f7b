// The keys of the UIDL records: an account key from the server settings
// ("server#user#protocol digit", server and user with A-Z lowered) and a
// record key (account key, a blank, the UIDL as the server wrote it).
#pragma once

#include <string>

#include "QuillpostObj.h"

namespace qp::signin {

std::u16string MakeServerUserKey(IMailServer* server);
std::u16string MakeRecordKey(const std::u16string& serverUser, const std::u16string& uidl);
// A-Z lowered, nothing else: the file index's comparison.
std::u16string LowerAscii(std::u16string text);

}  // namespace qp::signin
