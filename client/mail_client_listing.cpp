// The client's side of listing, downloading and the folder list: the
// host's filters, the cached mail list, and what the back end's answers
// become for the host.
#include "base/string_convert.h"
#include "client/get_mail_infos_param.h"
#include "client/mail_client.h"

namespace {

// Takes ownership: the text is copied as UTF-8 and then freed. A null BSTR gives an empty string,
// and SysFreeString accepts null.
std::string TakeBstr(BSTR text) {
  std::string out = text ? BstrToString(text, 65001) : std::string();
  SysFreeString(text);
  return out;
}

}  // namespace

// Starts from a fresh snapshot, so without a parameter object the caller gets the defaults and no
// change flag. Reading also resets the object's ValueChanged, so a second call no longer reports
// the same change.
void CMailClient::SnapshotGetMailInfosParam(qp::client::GetMailInfosSnapshot* f) {
  *f = qp::client::GetMailInfosSnapshot();
  qp::frame::ComPtr<IGetMailInfosParamType> param;
  if (FAILED(get_GetMailInfosParam(param.put())) || !param) return;
  BSTR text = nullptr;
  param->get_GetMailInfosOptions(&f->options);
  struct {
    HRESULT (STDMETHODCALLTYPE IGetMailInfosParamType::*get)(BSTR*);
    std::string* field;
  } texts[] = {
      {&IGetMailInfosParamType::get_SenderContains, &f->sender},
      {&IGetMailInfosParamType::get_ToContains, &f->to},
      {&IGetMailInfosParamType::get_CcContains, &f->cc},
      {&IGetMailInfosParamType::get_ToOrCcContains, &f->toOrCc},
      {&IGetMailInfosParamType::get_SubjectContains, &f->subject},
      {&IGetMailInfosParamType::get_BodyContains, &f->body},
      {&IGetMailInfosParamType::get_SubjectOrBodyContains, &f->subjectOrBody},
      {&IGetMailInfosParamType::get_HeaderContains, &f->header},
      {&IGetMailInfosParamType::get_UIDRange, &f->uidRange},
      {&IGetMailInfosParamType::get_SeqRange, &f->seqRange},
      {&IGetMailInfosParamType::get_CategoryFilter, &f->categoryFilter},
      {&IGetMailInfosParamType::get_FollowUpFlag, &f->followUpFlag},
  };
  for (auto& t : texts) {
    // Reset for each getter, so one that succeeds without setting its result can't make TakeBstr
    // free the previous text twice. A getter that fails leaves its field at the default.
    text = nullptr;
    if (SUCCEEDED((param.get()->*t.get)(&text))) *t.field = TakeBstr(text);
  }
  param->get_DateRangeSINCE(&f->since);
  param->get_DateRangeBEFORE(&f->before);
  param->get_ValueChanged(&f->valueChanged);
  if (f->valueChanged == VARIANT_TRUE) param->put_ValueChanged(VARIANT_FALSE);
}

// The filter is read even when the cache is valid, because a changed filter is what makes it
// stale.
bool CMailClient::LoadMailList() {
  qp::client::GetMailInfosSnapshot filter;
  SnapshotGetMailInfosParam(&filter);
  if (filter.valueChanged == VARIANT_TRUE) m_State.mailListValid = false;
  if (m_State.mailListValid) return true;
  // Emptied first so that old entries can't mix with new ones. If ListMails fails, the flag stays
  // false and the next call lists again, although ValueChanged was already consumed.
  m_State.mailList.clear();
  bool ok = BackEnd().ListMails(filter);
  m_State.mailListValid = ok;
  return ok;
}

// Serves the cached folders while the flag holds; RefreshFolders and GetFolderList drop it first
// to force a request.
bool CMailClient::RefreshFolderTree() {
  if (m_State.folderListValid) return true;
  return BackEnd().RefreshFolders();
}
