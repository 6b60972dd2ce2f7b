/*
 * Remembers for a host which messages it has downloaded. Load fills the records from a file, the
 * add, find and remove calls change or read memory only, and Update writes the live records to the
 * file the last Load named. Messages are matched by a key made from the mail server's settings and
 * the UIDL. Removed records stay in the list with a mark, so a walk over it must test that mark.
 */
#include "signin/uidl_manager.h"

#include "base/string_convert.h"
#include "platform/sys/time.h"
#include "base/atomic_file.h"
#include "signin/bstr_text.h"
#include "signin/file_bytes.h"
#include "signin/uidl_keys.h"

using qp::signin::UidlLine;
using qp::signin::UidlRecord;

namespace {

// The item with a new reference for the host; null stays null.
HRESULT HandOut(const UidlRecord* record, IUIDLItem** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (record && !record->removed) {
    *out = record->item.get();
    (*out)->AddRef();
  }
  return S_OK;
}

// 65001 is the UTF-8 code page, used for file names and for the file's content.
std::string NativePath(const std::u16string& name) { return WStringToMultiByte(name.c_str(), 65001); }

DATE UtcNow() {
  SYSTEMTIME now = {};
  qp::sys::GetSystemTime(&now);
  DATE date = 0;
  SystemTimeToVariantTime(&now, &date);
  return date;
}

}  // namespace

void* CUIDLManager::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  return ErrorInfoInterface(riid);
}

HRESULT CUIDLManager::Load(BSTR FileName) {
  // The old records go and the new name is kept even if the file cannot be read, so a host can
  // name a file that does not exist yet and create it with Update.
  m_Records.Clear();
  m_FileName = qp::signin::TextOf(FileName);
  std::string bytes;
  // A file that cannot be read loads as empty.
  if (m_FileName.empty() || qp::signin::ReadFileBytes(NativePath(m_FileName), false, &bytes) != 0) return S_OK;
  const std::u16string text = MultiByteToWString(bytes.c_str(), 65001);
  for (std::u16string_view piece : qp::signin::SplitUidlLines(text)) {
    UidlLine line;
    // Add refuses a key it already has, so of two lines with the same account and UIDL the first
    // counts.
    if (qp::signin::ParseUidlLine(piece, &line)) m_Records.Add(line);
  }
  return S_OK;
}

// The whole file is written anew; a failed write leaves the old one in place
// and, as before, is not reported.
HRESULT CUIDLManager::Update() {
  // Until a Load has named a file, the records live in memory only.
  if (m_FileName.empty()) return S_OK;
  std::u16string text;
  text.reserve(m_Records.All().size() * 256);
  for (const auto& record : m_Records.All()) {
    // The line is made from the item, not from the record's own copies, so that changes a host
    // made to the item are saved.
    if (!record->removed) text += qp::signin::FormatUidlLine(qp::signin::LineOfItem(record->item.get()));
  }
  const std::string bytes = WStringToMultiByte(text.c_str(), 65001);
  qp::base::WriteFileAtomically(NativePath(m_FileName), bytes.data(), bytes.size(), true);
  return S_OK;
}

HRESULT CUIDLManager::AddUIDL(IMailServer* oServer, BSTR UIDL, BSTR LocalFileName, IUIDLItem** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (!oServer || !UIDL) return S_OK;
  UidlLine line;
  line.serverUser = qp::signin::MakeServerUserKey(oServer);
  line.uidl = qp::signin::TextOf(UIDL);
  // A message already known is handed out as it stands: its file name and time are not replaced by
  // this call's.
  if (UidlRecord* known = m_Records.FindKey(qp::signin::MakeRecordKey(line.serverUser, line.uidl))) {
    return HandOut(known, pVal);
  }
  line.fileName = qp::signin::TextOf(LocalFileName);
  line.downloadTime = UtcNow();
  // Add returns null when no item can be made; the host then gets S_OK with a null item.
  return HandOut(m_Records.Add(line), pVal);
}

HRESULT CUIDLManager::RemoveUIDL(IMailServer* oServer, BSTR UIDL) {
  if (oServer && UIDL) {
    m_Records.Remove(qp::signin::MakeRecordKey(qp::signin::MakeServerUserKey(oServer), qp::signin::TextOf(UIDL)));
  }
  return S_OK;
}

HRESULT CUIDLManager::RemoveUIDLEX(IUIDLItem* oItem) {
  if (!oItem) return S_OK;
  // The key is built from the item's present values, so any item with the same account and UIDL
  // removes the record, not just the one handed out.
  const UidlLine line = qp::signin::LineOfItem(oItem);
  m_Records.Remove(qp::signin::MakeRecordKey(line.serverUser, line.uidl));
  return S_OK;
}

// Kept for hosts that still call it: records have no stable position.
HRESULT CUIDLManager::RemoveAt(LONG) { return S_OK; }

HRESULT CUIDLManager::Item(LONG, IUIDLItem** pVal) { return HandOut(nullptr, pVal); }

HRESULT CUIDLManager::Clear() {
  // The file name is kept, so an Update after this writes the file without the old records.
  m_Records.Clear();
  return S_OK;
}

HRESULT CUIDLManager::get_Count(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_Records.LiveCount();
  return S_OK;
}

HRESULT CUIDLManager::FindUIDL(IMailServer* oServer, BSTR UIDL, IUIDLItem** pVal) {
  // A missing argument is answered like an unknown message: S_OK and a null item.
  if (!oServer || !UIDL) return HandOut(nullptr, pVal);
  const std::u16string key = qp::signin::MakeRecordKey(qp::signin::MakeServerUserKey(oServer), qp::signin::TextOf(UIDL));
  return HandOut(m_Records.FindKey(key), pVal);
}

// Searches by the name a record was made with; a later put_FileName on its item is not seen here.
HRESULT CUIDLManager::FindLocalFile(BSTR FileName, IUIDLItem** pVal) {
  return HandOut(m_Records.FindFile(qp::signin::TextOf(FileName)), pVal);
}
