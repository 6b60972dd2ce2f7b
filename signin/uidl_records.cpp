/*
 * Stores the records and finds them by key or by file name. The vector owns the records and both
 * maps point into it. Removing only marks a record and unlinks it, so a pointer to it stays valid
 * until Clear or the end of the container.
 */
#include "signin/uidl_records.h"

#include "frame/companion.h"
#include "signin/bstr_text.h"
#include "signin/uidl_keys.h"

namespace qp::signin {

namespace {

// The setter comes as a member pointer, so one helper serves each text property; the string passed
// in is freed here after the call.
void PutText(IUIDLItem* item, HRESULT (STDMETHODCALLTYPE IUIDLItem::*put)(BSTR), const std::u16string& text) {
  BSTR value = NewBstr(text);
  (item->*put)(value);
  SysFreeString(value);
}

qp::frame::ComPtr<IUIDLItem> NewItem(const UidlLine& line) {
  qp::frame::ComPtr<IUIDLItem> item;
  if (FAILED(qp::frame::CreateCompanion(CLSID_UIDLItem, IID_IUIDLItem, item.put())) || !item) return {};
  PutText(item.get(), &IUIDLItem::put_ServerUser, line.serverUser);
  PutText(item.get(), &IUIDLItem::put_UIDL, line.uidl);
  PutText(item.get(), &IUIDLItem::put_FileName, line.fileName);
  item->put_DownloadTime(line.downloadTime);
  item->put_Flags(line.flags);
  return item;
}

std::u16string TextOfItem(IUIDLItem* item, HRESULT (STDMETHODCALLTYPE IUIDLItem::*get)(BSTR*)) {
  BSTR text = nullptr;
  (item->*get)(&text);
  return TakeBstr(text);
}

}  // namespace

UidlRecord* UidlRecords::Add(const UidlLine& line) {
  const std::u16string key = MakeRecordKey(line.serverUser, line.uidl);
  // Tested before the item is made, so a duplicate costs no activation. Removed keys are no longer
  // in the map, so such a message can be added again as a new record at the end.
  if (byKey_.count(key)) return nullptr;
  qp::frame::ComPtr<IUIDLItem> item = NewItem(line);
  if (!item) return nullptr;
  auto record = std::make_unique<UidlRecord>();
  record->key = key;
  record->fileName = line.fileName;
  record->item = item;
  UidlRecord* added = record.get();
  // Growing the vector moves the unique_ptrs but not the records, so the pointer stored in the
  // maps stays good.
  records_.push_back(std::move(record));
  byKey_.emplace(key, added);
  // Several records may name one file; the first keeps the name.
  byFile_.emplace(LowerAscii(line.fileName), added);
  return added;
}

UidlRecord* UidlRecords::FindKey(const std::u16string& key) const {
  auto found = byKey_.find(key);
  return found == byKey_.end() ? nullptr : found->second;
}

UidlRecord* UidlRecords::FindFile(const std::u16string& fileName) const {
  auto found = byFile_.find(LowerAscii(fileName));
  return found == byFile_.end() ? nullptr : found->second;
}

bool UidlRecords::Remove(const std::u16string& key) {
  UidlRecord* record = FindKey(key);
  if (!record) return false;
  // LiveCount subtracts this from the vector's size, so it must rise once per marked record: 5
  // records with 2 removed count as 3.
  ++removed_;
  record->removed = true;
  byKey_.erase(key);
  // The index is keyed by the name the record was made with, whatever the
  // item says now; only this record's entry goes.
  auto file = byFile_.find(LowerAscii(record->fileName));
  // If records A and B both name "a.eml", the index points to A, and removing B must leave that
  // entry alone.
  if (file != byFile_.end() && file->second == record) byFile_.erase(file);
  return true;
}

void UidlRecords::Clear() {
  // The maps go first, so they never point to destroyed records.
  byKey_.clear();
  byFile_.clear();
  records_.clear();
  removed_ = 0;
}

UidlLine LineOfItem(IUIDLItem* item) {
  UidlLine line;
  line.serverUser = TextOfItem(item, &IUIDLItem::get_ServerUser);
  line.uidl = TextOfItem(item, &IUIDLItem::get_UIDL);
  line.fileName = TextOfItem(item, &IUIDLItem::get_FileName);
  item->get_DownloadTime(&line.downloadTime);
  item->get_Flags(&line.flags);
  return line;
}

}  // namespace qp::signin
