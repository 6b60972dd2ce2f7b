// The readers of the folder answers: the folders of a FindFolder answer
// and the total count of a GetFolder answer. Both take a loaded answer
// whose response code was NoError.
#pragma once

#include <string>
#include <vector>

#include "exchange/ews_answer.h"

namespace qp::exchange {

struct EwsFolderEntry {
  std::string name;
  std::string id;
  std::string changeKey;
  LONG childCount = 0;
};

// The t:Folder elements below m:RootFolder/t:Folders, in answer order
// (calendar, contact, task and search folders come under other names and
// are left out). False when a folder lacks its name, id, change key or
// child count, or a DOM call failed (fault).
bool ReadEwsFolders(const EwsAnswer& answer, std::vector<EwsFolderEntry>* folders, DomFault* fault);

// m:Folders/t:Folder/t:TotalCount; false when there is none.
bool ReadEwsTotalCount(const EwsAnswer& answer, LONG* count, DomFault* fault);

}  // namespace qp::exchange
