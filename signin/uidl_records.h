// The records of a UIDL manager in creation order, with an exact index by
// record key and a case-blind index by local file name. Removed records
// stay in the order (until Clear) but leave both indexes.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "QuillpostObj.h"
#include "frame/com_ptr.h"
#include "signin/uidl_line.h"

namespace qp::signin {

struct UidlRecord {
  std::u16string key;
  std::u16string fileName;
  bool removed = false;
  qp::frame::ComPtr<IUIDLItem> item;
};

class UidlRecords {
 public:
  // A new record and its item (made by activation); null when the key is
  // taken or no item can be made.
  UidlRecord* Add(const UidlLine& line);
  UidlRecord* FindKey(const std::u16string& key) const;
  UidlRecord* FindFile(const std::u16string& fileName) const;
  // False when no live record has the key.
  bool Remove(const std::u16string& key);
  void Clear();
  LONG LiveCount() const { return static_cast<LONG>(records_.size() - removed_); }
  const std::vector<std::unique_ptr<UidlRecord>>& All() const { return records_; }

 private:
  std::vector<std::unique_ptr<UidlRecord>> records_;
  size_t removed_ = 0;
  std::unordered_map<std::u16string, UidlRecord*> byKey_;
  std::unordered_map<std::u16string, UidlRecord*> byFile_;
};

// The record as the item now says (a host may have changed it).
UidlLine LineOfItem(IUIDLItem* item);

}  // namespace qp::signin
