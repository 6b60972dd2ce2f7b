// Where the example host saves a message: a name made of protocol, server
// and UID, and never over a file that is already there (a later copy gets
// NAME.2.eml, NAME.3.eml, ...), so nothing saved before is lost.
#pragma once

#include <string>

#include "QuillpostHost.h"

namespace fetch {

// Only characters that cannot change where the file goes.
std::string FileStem(const std::string& protocol, const std::string& server, const std::string& uid, LONG index);

// Saves the message under the first free name; the name in *file. The
// status of the save that failed, if one did.
HRESULT SaveNew(IMail* mail, const std::string& dir, const std::string& stem, std::string* file);

}  // namespace fetch
